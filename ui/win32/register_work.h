// Register work that a window runs off its thread (see background_work.h), with its result
// posted back to the window as a private message.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "background_work.h"

namespace vorn::win32 {

class RegisterWork {
  public:
    // `doneMessage` is posted to the window when the work's result is there.
    explicit RegisterWork(UINT doneMessage) : doneMessage_(doneMessage) {}
    ~RegisterWork() { WaitServing(); }
    RegisterWork(const RegisterWork&) = delete;
    RegisterWork& operator=(const RegisterWork&) = delete;

    bool Busy() const { return work_.Busy(); }
    // Runs `work` on its own thread; what it returns is run on the window's thread, from Done.
    // False, and nothing runs, while earlier work is not Done.
    bool Start(const std::atomic<HWND>& window, std::function<std::function<void()>()> work) {
        return work_.Start([this, &window, work = std::move(work)] {
            std::function<void()> result = work();
            {
                const std::lock_guard lock(mutex_);
                result_ = std::move(result);
            }
            // A window that is gone refuses the message; its end waits for this thread.
            if (HWND target = window.load()) PostMessageW(target, doneMessage_, 0, 0);
        });
    }
    // On the posted message: what is left to do on the window's thread.
    std::function<void()> Done() {
        work_.Done();
        const std::lock_guard lock(mutex_);
        return std::exchange(result_, nullptr);
    }
    // When the window is made again: the result of work that ended after its last window was
    // gone was never delivered, and is dropped.
    void DropOrphaned() {
        if (work_.Busy() && work_.Finished()) Done();
    }
    // Waits for the thread while serving the messages sent to this thread: the worker may be
    // sending the password question, and must get its answer (nothing, once the window is gone).
    void WaitServing() {
        while (!work_.Finished()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        work_.Wait();
    }

  private:
    UINT doneMessage_;
    std::mutex mutex_;
    std::function<void()> result_;
    ui::BackgroundWork work_;
};

}  // namespace vorn::win32
