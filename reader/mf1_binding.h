// The reader library MF1, bound by name at run time: loaded at the first call of any of its
// functions, each function looked up at its own first call and kept for the life of the
// process. A failure is not remembered, so a library installed later is picked up.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "dynamic_library.h"
#include "reader_library.h"

namespace vorn {

// "MF1.dll" on Windows, "libMF1.so" elsewhere.
const char* Mf1FileName();

class Mf1Binding : public ReaderLibrary {
  public:
    explicit Mf1Binding(std::string fileName = Mf1FileName()) : library_(std::move(fileName)) {}

    std::int32_t MF_Getsnr(std::uint8_t mode, std::uint8_t halt, std::uint8_t* snrBuffer,
                           std::uint8_t* dataBuffer) override;
    std::int32_t MF_Write(std::uint8_t mode, std::uint8_t blocks, std::uint8_t count,
                          std::uint8_t* snrBuffer, std::uint8_t* dataBuffer) override;
    std::int32_t ControlBuzzer(std::uint8_t frequency, std::uint8_t duration,
                               std::uint8_t* dataBuffer) override;
    // The full path of the library bound; empty until the first call binds it. Any thread.
    std::string Location() const override;

  private:
    enum Function { kGetsnr, kWrite, kBuzzer, kFunctionCount };
    void* Bind(Function function);

    DynamicLibrary library_;
    std::array<void*, kFunctionCount> addresses_{};
    mutable std::mutex locationMutex_;
    std::string location_;
};

}  // namespace vorn
