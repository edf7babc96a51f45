// Binds the reader library by its plain file name, as the programs do, and prints the full
// path of the file that was loaded, or the binding's error. The binding tests run copies of it
// from other folders.
#include <link.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "mf1_binding.h"

namespace {

int PrintLoadedLibrary(dl_phdr_info* info, std::size_t, void*) {
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    const std::string fileName = vorn::Mf1FileName();
    if (name == fileName || name.ends_with("/" + fileName)) {
        std::printf("loaded %s\n", info->dlpi_name);
    }
    return 0;
}

}  // namespace

int main() {
    vorn::Mf1Binding library;
    std::array<std::uint8_t, vorn::kSnrBufferSize> snr{};
    std::array<std::uint8_t, vorn::kDataBufferSize> data{};
    try {
        library.MF_Getsnr(0, 0, snr.data(), data.data());
    } catch (const vorn::BindingError& error) {
        std::printf("error %s\n", error.what());
        return 0;
    }
    dl_iterate_phdr(PrintLoadedLibrary, nullptr);
    return 0;
}
