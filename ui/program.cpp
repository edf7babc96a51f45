/*
 * Gives the product name per edition, the version text and the writer identity the register
 * records. Converts between UTF-8 strings and paths through u8string, so the bytes are never read
 * in a local code page.
 */
#include "program.h"

#include "register_location.h"
#include "version.h"

namespace vorn::ui {

std::string_view ProductName(Edition edition) {
    return edition == Edition::Chinese ? "VORN V2" : "VORN";
}

std::string_view ProgramVersion() { return VORN_VERSION_TEXT; }

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

RegisterWriter ThisProgram(Edition edition, const std::string& desk) {
    return RegisterWriter{std::string(ProductName(edition)), std::string(ProgramVersion()),
                          DeskName(desk)};
}

}  // namespace vorn::ui
