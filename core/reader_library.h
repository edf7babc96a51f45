// The three calls of the reader library MF1 that the operations make. The run-time binding
// and the test fakes implement it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorn {

inline constexpr std::size_t kSnrBufferSize = 21;
inline constexpr std::size_t kDataBufferSize = 257;

class ReaderLibrary {
  public:
    virtual ~ReaderLibrary() = default;
    virtual std::int32_t MF_Getsnr(std::uint8_t mode, std::uint8_t halt, std::uint8_t* snrBuffer,
                                   std::uint8_t* dataBuffer) = 0;
    virtual std::int32_t MF_Write(std::uint8_t mode, std::uint8_t blocks, std::uint8_t count,
                                  std::uint8_t* snrBuffer, std::uint8_t* dataBuffer) = 0;
    virtual std::int32_t ControlBuzzer(std::uint8_t frequency, std::uint8_t duration,
                                       std::uint8_t* dataBuffer) = 0;
    // Where the library was loaded from, for the About box; empty when not known (yet).
    virtual std::string Location() const { return {}; }
};

// The library, or one of its functions, could not be bound. Thrown at the call that needed it.
class BindingError : public std::runtime_error {
  public:
    BindingError(std::string library, std::string function, std::string reason)
        : std::runtime_error(function.empty()
                                 ? "cannot load " + library + ": " + reason
                                 : "cannot find " + function + " in " + library + ": " + reason),
          library_(std::move(library)),
          function_(std::move(function)),
          reason_(std::move(reason)) {}

    const std::string& library() const { return library_; }
    const std::string& function() const { return function_; }  // empty: the library itself
    const std::string& reason() const { return reason_; }

  private:
    std::string library_;
    std::string function_;
    std::string reason_;
};

}  // namespace vorn
