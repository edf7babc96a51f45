// Helpers for tests that run the stand-in reader library in this process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace vorn::testing {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// A build path as this process sees it (under Wine, Unix paths live on drive Z:).
std::filesystem::path HostPath(const std::string& buildPath);

std::vector<std::string> ReadLines(const std::filesystem::path& file);

// Collects what this process, and the libraries it loaded, write to standard error while it
// lives.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Stops capturing and returns the lines written.
    std::vector<std::string> Lines();

  private:
    TempFolder folder_;
    int saved_ = -1;
};

// Points the stand-in at a state file and a journal in a fresh folder for one test.
class StandinFixture {
  public:
    StandinFixture();
    ~StandinFixture();
    std::filesystem::path state() const { return folder_.path() / "tag.txt"; }
    std::filesystem::path journal() const { return folder_.path() / "journal.txt"; }
    void PutTag(const std::string& line) const { WriteBytes(state(), line + "\n"); }
    std::string Tag() const;
    std::vector<std::string> Journal() const;

  private:
    TempFolder folder_;
};

}  // namespace vorn::testing
