// Why the reader library did not load, as far as the binding can tell, so that the message
// can give advice that fits instead of the system's words alone.
#pragma once

#include <string>

#include "reader_library.h"

namespace vorn {

enum class LoadProblem {
    NotFound,
    WrongArchitecture,  // a 32-bit library for a 64-bit program, or the other way
    Other,              // there, but it does not load (a missing dependency, a broken file)
};

struct LoadFailure {
    LoadProblem problem = LoadProblem::Other;
    std::string reason;                                     // the system's words
    int programBits = static_cast<int>(sizeof(void*) * 8);  // the library has the other ones
    bool programInSystemFolder = false;                     // installed, as in /usr/bin
};

class LibraryLoadError : public BindingError {
  public:
    LibraryLoadError(std::string library, LoadFailure failure)
        : BindingError(std::move(library), "", failure.reason), failure_(std::move(failure)) {}
    const LoadFailure& failure() const { return failure_; }

  private:
    LoadFailure failure_;
};

}  // namespace vorn
