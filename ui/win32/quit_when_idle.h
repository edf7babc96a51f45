// For start-up measurements: with VORN_QUIT_WHEN_IDLE set, the program ends as soon as its
// window is visible and its message queue is empty (everything painted). The benchmark's bare
// reference window uses the same hook, so both are timed to the same moment.
#pragma once

#include <windows.h>

namespace vorn::win32 {

// Set and not empty, as the Qt window reads it (the size counts the terminating zero).
inline bool QuitWhenIdleAsked() {
    return GetEnvironmentVariableW(L"VORN_QUIT_WHEN_IDLE", nullptr, 0) > 1;
}

// Call before each GetMessageW of the message loop.
inline void QuitIfIdle(bool asked, HWND window) {
    if (!asked || !IsWindowVisible(window)) return;
    MSG pending;
    if (PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE)) return;
    GdiFlush();
    ExitProcess(0);
}

}  // namespace vorn::win32
