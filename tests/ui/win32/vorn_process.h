// Starts a VORN program and acts on its window from outside, through Win32 messages, as a
// user would: clicks, typing, keys, and answering its message boxes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

class VornProcess {
  public:
    VornProcess(const std::filesystem::path& program, const std::filesystem::path& workingFolder);
    ~VornProcess();
    VornProcess(const VornProcess&) = delete;
    VornProcess& operator=(const VornProcess&) = delete;

    HWND window() const { return window_; }
    HWND Find(std::string_view name) const;
    std::string Text(std::string_view name) const;  // UTF-8
    bool Checked(std::string_view name) const;
    std::string FocusName() const;

    void Click(std::string_view name);
    // Clicks a command button as a person would (never within a double-click time of the last
    // one) and waits until the reader thread's work is shown.
    void Operate(std::string_view name);
    // A double click with the mouse, through the system's input queue.
    void DoubleClick(std::string_view name);
    // An operation runs: the window has disabled its controls.
    bool Busy() const;
    void WaitUntilIdle() const;
    bool WaitForExit(DWORD milliseconds) const;
    void Type(std::string_view name, std::string_view text);
    void Key(WORD key, bool shift = false);
    // Waits until the window has handled everything sent so far.
    void Sync() const;
    // Waits until the window and its controls have painted all there is to paint, and the
    // result has reached the screen.
    void WaitForPainting() const;

    // The text of the message box the window shows, if one is up.
    std::optional<std::string> MessageText() const;
    // The same, once one is up within `milliseconds`: for a message shown when work done off
    // the window's thread is over.
    std::optional<std::string> WaitForMessage(DWORD milliseconds) const;
    void CloseMessageBox();
    // The dialog the window shows (a message box, a question, a save dialog), if one is up.
    HWND DialogWindow() const { return MessageBoxWindow(); }

    // While an operation waits, a yes/no question is answered with answerYes; its text is kept,
    // followed by "|No" or "|Yes", the answer Enter would give.
    bool answerYes = true;
    std::vector<std::string> Questions() const { return questions_; }
    // A command of the window's system menu, as if chosen there; waits until it is handled
    // unless it opens a dialog.
    void SystemCommand(unsigned id);

  private:
    HWND MessageBoxWindow() const;
    bool AnswerQuestion() const;
    mutable std::vector<std::string> questions_;

    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    DWORD lastOperation_ = 0;  // GetTickCount of the last Operate
};

}  // namespace vorn::testing
