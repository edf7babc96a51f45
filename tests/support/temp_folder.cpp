/*
 * Creates a folder with a unique name under the system temp directory when constructed, and
 * deletes it with everything in it when destroyed. The helpers read and write a file's bytes
 * exactly as they are, with no newline translation.
 */
#include "temp_folder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace vorn::testing {

TempFolder::TempFolder() {
    // Unique across the test processes ctest runs side by side, and within each.
    static const auto process =
        std::random_device()() ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Separates the folders made within one process; it is atomic, so folders made at the same
    // time on different threads still get different numbers.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vorn-test-" + std::to_string(process) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vorn::testing
