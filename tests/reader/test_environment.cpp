#include "test_environment.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace vorn::testing {

void SetEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnv(const std::string& name) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

std::filesystem::path HostPath(const std::string& buildPath) {
#if defined(_WIN32)
    if (!buildPath.empty() && buildPath[0] == '/') return std::filesystem::path("Z:" + buildPath);
#endif
    return std::filesystem::path(buildPath);
}

TempFolder::TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("vorn-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

StandinFixture::StandinFixture() {
    SetEnv("MF1_STANDIN_STATE", state().string());
    SetEnv("MF1_STANDIN_JOURNAL", journal().string());
}

StandinFixture::~StandinFixture() {
    for (const char* name : {"MF1_STANDIN_STATE", "MF1_STANDIN_JOURNAL", "MF1_STANDIN_DELAY_MS",
                             "MF1_STANDIN_STATUS_MF_Getsnr", "MF1_STANDIN_STATUS_MF_Write",
                             "MF1_STANDIN_STATUS_ControlBuzzer", "MF1_STANDIN_WRITE_FAULT"}) {
        UnsetEnv(name);
    }
}

std::string StandinFixture::Tag() const {
    const auto lines = ReadLines(state());
    return lines.empty() ? "" : lines[0];
}

std::vector<std::string> StandinFixture::Journal() const { return ReadLines(journal()); }

}  // namespace vorn::testing
