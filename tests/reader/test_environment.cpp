#include "test_environment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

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

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

namespace {

#if defined(_WIN32)
int Duplicate(int fd) { return _dup(fd); }
void Redirect(int from, int to) { _dup2(from, to); }
void Close(int fd) { _close(fd); }
int OpenForWriting(const std::filesystem::path& file) {
    return _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
}
#else
int Duplicate(int fd) { return dup(fd); }
void Redirect(int from, int to) { dup2(from, to); }
void Close(int fd) { close(fd); }
int OpenForWriting(const std::filesystem::path& file) {
    return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}
#endif

}  // namespace

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    saved_ = Duplicate(2);
    const int file = OpenForWriting(folder_.path() / "stderr.txt");
    Redirect(file, 2);
    Close(file);
}

StderrCapture::~StderrCapture() { Lines(); }

std::vector<std::string> StderrCapture::Lines() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        Redirect(saved_, 2);
        Close(saved_);
        saved_ = -1;
    }
    return ReadLines(folder_.path() / "stderr.txt");
}

StandinFixture::StandinFixture() {
    SetEnv("MF1_STANDIN_STATE", state().string());
    SetEnv("MF1_STANDIN_JOURNAL", journal().string());
}

StandinFixture::~StandinFixture() {
    for (const char* name : {"MF1_STANDIN_STATE", "MF1_STANDIN_JOURNAL", "MF1_STANDIN_WRITE_FAULT",
                             "MF1_STANDIN_DELAY_MS"}) {
        UnsetEnv(name);
    }
    for (const char* function : {"MF_Getsnr", "MF_Write", "ControlBuzzer"}) {
        UnsetEnv(std::string("MF1_STANDIN_STATUS_") + function);
        UnsetEnv(std::string("MF1_STANDIN_DELAY_MS_") + function);
    }
}

std::string StandinFixture::Tag() const {
    const auto lines = ReadLines(state());
    return lines.empty() ? "" : lines[0];
}

std::vector<std::string> StandinFixture::Journal() const { return ReadLines(journal()); }

}  // namespace vorn::testing
