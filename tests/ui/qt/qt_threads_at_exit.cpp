// Lets Qt's own worker threads end before LeakSanitizer looks for leaks at exit.
//
// QThreadPool's threads (which QtGui starts to scale and fill large images while a window
// paints), QtTest's watchdog, the X11 event reader and, on an X display, QtDBus's connection
// thread (for the screen reader bridge) are detached threads: QThread::wait()
// returns once run() is over, and the thread frees its QThreadData (152 bytes, allocated in
// libQt6Core) itself a moment later, from its thread-local clean-up. QApplication's destructor
// waits for them and returns, and main() returns right after it; on a busy machine the check
// at exit can then run before such a thread has finished and report its QThreadData as a
// direct leak. Waiting here for those threads to be gone makes the check see the same memory
// on every run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool QtWorkerThreadsRunning() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "Thread (pooled)" || name == "QtTest Watchdog" || name == "QXcbEventQueue" ||
            name == "QDBusConnection") {
            return true;
        }
    }
    return false;
}

void WaitForQtWorkerThreads() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;  // never hang the test
    while (QtWorkerThreadsRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
}

// Registered after the sanitizer's own handler, so it runs before the check.
[[maybe_unused]] const int kRegistered = std::atexit(WaitForQtWorkerThreads);

}  // namespace
