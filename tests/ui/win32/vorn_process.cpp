/*
 * Starts the program under test as a child process and drives its main window from outside,
 * through Win32 messages and synthesized input. The constructor finds the process's visible
 * top-level window of class VornFrmRW, and every later lookup starts from that window, finding
 * controls by the id the layout gives each name. Most actions are sent with SendNotifyMessageW and
 * then followed by Sync, so the caller goes on only once the program's thread has handled them.
 * Message boxes are the #32770 windows owned by the main window. WaitUntilIdle answers yes/no
 * questions until the write button is enabled again.
 */
#include "vorn_process.h"

#include <stdexcept>
#include <vector>

#include "frm_rw_layout.h"
#include "utf.h"

namespace vorn::testing {
namespace {

// Filter for MatchTopLevel: processId and className must match, owner is checked only when
// non-null, and found receives the first match.
struct Search {
    DWORD processId;
    const wchar_t* className;
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (processId == search->processId && IsWindowVisible(window) &&
        std::wstring_view(className) == search->className &&
        (!search->owner || GetWindow(window, GW_OWNER) == search->owner)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK MatchId(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<std::pair<int, HWND>*>(lParam);
    if (GetDlgCtrlID(window) == search->first) {
        search->second = window;
        return FALSE;
    }
    return TRUE;
}

std::string WindowText(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One extra wide character leaves room for the terminating null; the resize keeps only the
    // count WM_GETTEXT returns, which excludes it.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return ToUtf8(text);
}

}  // namespace

VornProcess::VornProcess(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The path is quoted so that one with spaces stays a single argument, and it is kept in a
    // writable std::wstring because CreateProcessW may modify the command-line buffer.
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, workingFolder.wstring().c_str(), &startup, &process_)) {
        throw std::runtime_error("cannot start " + program.string());
    }
    WaitForInputIdle(process_.hProcess, 20000);
    // Polls at most 400 times at 50 ms, about 20 s, for the window to appear after input idle.
    for (int i = 0; i < 400 && !window_; ++i) {
        Search search{process_.dwProcessId, L"VornFrmRW", nullptr, nullptr};
        EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        if (!window_) Sleep(50);
    }
    if (!window_) throw std::runtime_error("no window from " + program.string());
    SetForegroundWindow(window_);
    Sync();
}

VornProcess::~VornProcess() {
    // An open message box is dismissed first, so that the WM_CLOSE that follows can reach the main
    // window.
    if (HWND box = MessageBoxWindow()) PostMessageW(box, WM_COMMAND, IDOK, 0);
    PostMessageW(window_, WM_CLOSE, 0, 0);
    // If the process has not exited within 10 s it is killed with exit code 1; both handles are
    // closed either way.
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND VornProcess::Find(std::string_view name) const {
    std::pair<int, HWND> search{ui::ControlId(ui::FindControl(name)), nullptr};
    EnumChildWindows(window_, MatchId, reinterpret_cast<LPARAM>(&search));
    if (!search.second) throw std::runtime_error("no control " + std::string(name));
    return search.second;
}

std::string VornProcess::Text(std::string_view name) const { return WindowText(Find(name)); }

bool VornProcess::Checked(std::string_view name) const {
    return SendMessageW(Find(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string VornProcess::FocusName() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Reads the focus of the process's first thread, then names it by comparing it with each
    // FrmRWControls entry; it returns "" when the focus is on none of them.
    GetGUIThreadInfo(process_.dwThreadId, &info);
    for (const auto& row : ui::FrmRWControls()) {
        if (Find(row.name) == info.hwndFocus) return std::string(row.name);
    }
    return "";
}

void VornProcess::Sync() const {
    DWORD_PTR ignored;
    // WM_NULL does nothing, but the call returns only after the window's thread has handled it,
    // and so the messages sent before it; 30 s at most.
    SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
}

void VornProcess::WaitForPainting() const {
    auto pending = [this] {
        // GetUpdateRect is true while part of a window still waits for WM_PAINT; the loop polls
        // for at most 200 × 25 ms, or 5 s.
        bool any = GetUpdateRect(window_, nullptr, FALSE);
        for (const auto& row : ui::FrmRWControls())
            any = any || GetUpdateRect(Find(row.name), nullptr, FALSE);
        return any;
    };
    for (int i = 0; i < 200 && pending(); ++i) Sleep(25);
    Sync();      // the last WM_PAINT has returned
    Sleep(150);  // and Wine has copied the window to the X screen, once idle
}

void VornProcess::Click(std::string_view name) {
    // Queued as a sent message, so that the Sync after it waits for the click's operation,
    // or for the message box that ends it.
    SendNotifyMessageW(Find(name), BM_CLICK, 0, 0);
    Sync();
}

void VornProcess::Operate(std::string_view name) {
    // When the previous operation is within the double-click time, waits out the rest plus 50 ms;
    // with a 500 ms time and 200 ms elapsed, it sleeps 350 ms. Unsigned subtraction keeps this
    // right across tick wraparound.
    const DWORD since = GetTickCount() - lastOperation_;
    if (lastOperation_ && since <= GetDoubleClickTime()) Sleep(GetDoubleClickTime() - since + 50);
    Click(name);
    lastOperation_ = GetTickCount();
    WaitUntilIdle();
}

void VornProcess::DoubleClick(std::string_view name) {
    RECT rect;
    GetWindowRect(Find(name), &rect);
    SetForegroundWindow(window_);
    // The cursor goes to the control's centre in screen coordinates, and both presses go in one
    // SendInput, so they arrive within the double-click time.
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    std::vector<INPUT> inputs;
    for (DWORD flag :
         {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flag;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    lastOperation_ = GetTickCount();
    // Synthesized input passes through the input queue, so several rounds of Sleep and Sync give
    // it time to be handled.
    for (int i = 0; i < 5; ++i) {
        Sleep(20);
        Sync();
    }
}

// The program counts as busy exactly while cmdIDWrite is disabled.
bool VornProcess::Busy() const { return !IsWindowEnabled(Find("cmdIDWrite")); }

void VornProcess::WaitUntilIdle() const {
    // At most 1500 rounds; each answers a question or sleeps 20 ms, so it waits at least 30 s when
    // no question comes.
    for (int i = 0; i < 1500 && Busy(); ++i) {
        if (!AnswerQuestion()) Sleep(20);
    }
    Sync();
}

bool VornProcess::AnswerQuestion() const {
    HWND box = MessageBoxWindow();
    // Only boxes with a No button count as questions; an OK-only box is left for MessageText or
    // CloseMessageBox.
    if (!box || !GetDlgItem(box, IDNO)) return false;
    HWND text = GetDlgItem(box, 0xFFFF);
    // The answer a person gets by pressing Enter.
    const bool defaultsToNo =
        (GetWindowLongW(GetDlgItem(box, IDNO), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    // Records the text with the Enter answer, "|No" or "|Yes"; the low four style bits hold the
    // button type.
    questions_.push_back((text ? WindowText(text) : "") + (defaultsToNo ? "|No" : "|Yes"));
    // answerYes chooses the reply; the loop then waits at most 2 s for that box to go.
    SendNotifyMessageW(GetDlgItem(box, answerYes ? IDYES : IDNO), BM_CLICK, 0, 0);
    for (int i = 0; i < 100 && MessageBoxWindow() == box; ++i) Sleep(20);
    return true;
}

void VornProcess::SystemCommand(unsigned id) {
    // Sent, not posted, so that the Sync after it waits for the command (or the dialog it opens).
    SendNotifyMessageW(window_, WM_SYSCOMMAND, id, 0);
    Sync();
}

bool VornProcess::WaitForExit(DWORD milliseconds) const {
    return WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

void VornProcess::Type(std::string_view name, std::string_view text) {
    HWND edit = Find(name);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    for (wchar_t c : FromUtf8(text)) SendMessageW(edit, WM_CHAR, c, 0);
}

void VornProcess::Key(WORD key, bool shift) {
    SetForegroundWindow(window_);
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    for (int i = 0; i < 5; ++i) {
        Sleep(20);
        Sync();
    }
}

HWND VornProcess::MessageBoxWindow() const {
    // Requiring window_ as owner skips boxes owned by other windows of the process.
    Search search{process_.dwProcessId, L"#32770", window_, nullptr};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::optional<std::string> VornProcess::MessageText() const {
    HWND box = nullptr;
    // Tries 8 times at 25 ms, so a box has about 200 ms to appear.
    for (int i = 0; i < 8 && !box; ++i) {
        box = MessageBoxWindow();
        if (!box) Sleep(25);
    }
    if (!box) return std::nullopt;
    HWND text = GetDlgItem(box, 0xFFFF);  // the message box's text
    // Returns the caption and the body text, joined by "|".
    return WindowText(box) + "|" + (text ? WindowText(text) : "");
}

std::optional<std::string> VornProcess::WaitForMessage(DWORD milliseconds) const {
    const DWORD start = GetTickCount();
    while (!MessageBoxWindow() && GetTickCount() - start < milliseconds) Sleep(25);
    return MessageText();
}

void VornProcess::CloseMessageBox() {
    if (HWND box = MessageBoxWindow()) {
        // Clicks OK and waits at most 2 s for every message box to go; the Sync runs even when
        // none was open.
        SendNotifyMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        for (int i = 0; i < 100 && MessageBoxWindow(); ++i) Sleep(20);
    }
    Sync();
}

}  // namespace vorn::testing
