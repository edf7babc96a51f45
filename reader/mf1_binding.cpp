/*
 * Each function method casts the address Bind gives to its signature from mf1_api.h and calls it.
 * Bind returns a cached address when there is one. Otherwise it loads the library, records the
 * loaded path once under locationMutex_, looks the name up and caches it. A failure leaves the
 * slot null, so the next call loads and looks up again.
 */
#include "mf1_binding.h"

#include "mf1_api.h"

namespace vorn {

const char* Mf1FileName() {
#if defined(_WIN32)
    return "MF1.dll";
#else
    return "libMF1.so";
#endif
}

void* Mf1Binding::Bind(Function function) {
    // Indexed by Function, so the order must match kGetsnr, kWrite, kBuzzer.
    static constexpr const char* kNames[kFunctionCount] = {"MF_Getsnr", "MF_Write",
                                                           "ControlBuzzer"};
    if (addresses_[function]) return addresses_[function];
    LoadFailure failure;
    // Nothing is cached on failure, so the next call tries the load again.
    if (!library_.Load(failure)) throw LibraryLoadError(library_.fileName(), failure);
    std::string reason;
    {
        std::lock_guard<std::mutex> lock(locationMutex_);
        if (location_.empty()) location_ = library_.LoadedPath();
    }
    void* address = library_.Find(kNames[function], reason);
    // The slot stays null, so a later call retries the lookup.
    if (!address) throw BindingError(library_.fileName(), kNames[function], reason);
    addresses_[function] = address;
    return address;
}

std::string Mf1Binding::Location() const {
    std::lock_guard<std::mutex> lock(locationMutex_);
    return location_;
}

std::int32_t Mf1Binding::MF_Getsnr(std::uint8_t mode, std::uint8_t halt, std::uint8_t* snrBuffer,
                                   std::uint8_t* dataBuffer) {
    // The cast must match mf1_api.h exactly, including MF1_CALL, or the call corrupts the stack on
    // Windows.
    auto call = reinterpret_cast<MF_Getsnr_t>(Bind(kGetsnr));
    return call(mode, halt, snrBuffer, dataBuffer);
}

std::int32_t Mf1Binding::MF_Write(std::uint8_t mode, std::uint8_t blocks, std::uint8_t count,
                                  std::uint8_t* snrBuffer, std::uint8_t* dataBuffer) {
    auto call = reinterpret_cast<MF_Write_t>(Bind(kWrite));
    return call(mode, blocks, count, snrBuffer, dataBuffer);
}

std::int32_t Mf1Binding::ControlBuzzer(std::uint8_t frequency, std::uint8_t duration,
                                       std::uint8_t* dataBuffer) {
    auto call = reinterpret_cast<ControlBuzzer_t>(Bind(kBuzzer));
    return call(frequency, duration, dataBuffer);
}

}  // namespace vorn
