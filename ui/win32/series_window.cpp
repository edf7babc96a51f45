/*
 * Runs a series job in its own top-level window beside the main window, with every control built
 * from a table whose twip positions are scaled to the window's dpi. Start reads the settings from
 * the controls, checks them and hands them to driver_. The driver's reader thread posts
 * kSeriesEvents, which Drain turns into prompts, rows and progress, and sends kAskSkip, which
 * AskSkip answers while that thread waits. The unfinished-job lookup and the CSV export run on
 * worker threads with their own register connections; each returns a function that the window's
 * thread runs when kJobLookUpDone or kExportDone arrives. Closing during a run sets
 * closeWhenStopped_, and the window is destroyed only once the Finished event comes in.
 */
#include "series_window.h"

// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "card_id_text.h"
#include "csv_export.h"
#include "dpi.h"
#include "font_choice.h"
#include "local_time.h"
#include "messages.h"
#include "options_menu.h"
#include "program.h"
#include "register_errors.h"
#include "register_messages.h"
#include "resource.h"
#include "utf.h"
#include "window_options.h"

namespace vorn::win32 {
namespace {

// Not WS_CLIPCHILDREN: the group box paints only its frame, and the window the rest.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// Both styles are passed to CreateWindowExW and to WindowRectForClient, so the outer size is
// worked out for the same frame the window gets.
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// The client area in twips (1/1440 inch); at 96 dpi these 8400 by 8370 twips come to about 560 by
// 558 pixels.
constexpr int kClientWidthTwips = 8400;
constexpr int kClientHeightTwips = 8370;
// Point sizes of the normal font and of the bold prompt font; MakeFonts turns them into heights at
// the window's dpi.
constexpr double kPoints = 9.75;
constexpr double kPromptPoints = 14;
// Posted by the reader thread when the job has queued events.
constexpr UINT kSeriesEvents = WM_APP + 1;
// Sent by the reader thread, which waits for the answer: skip a number already in the register?
// lParam points to a SkipRequest. The window's thread never waits for the job while it runs
// (closing is deferred until it has stopped), so this cannot deadlock.
constexpr UINT kAskSkip = WM_APP + 2;
// Posted by the export's thread when it is done.
constexpr UINT kExportDone = WM_APP + 3;
// Posted by the thread that looks for an unfinished job when it has its answer.
constexpr UINT kJobLookUpDone = WM_APP + 4;
// Id of the one-second timer that refreshes lblElapsed from Start until Finished or WM_DESTROY.
constexpr UINT_PTR kElapsedTimer = 1;
// The list keeps the latest outcomes only, so that a long job's memory stays flat.
constexpr int kRowsShown = 200;

// Built on the reader thread's stack. The references and the answer stay valid because
// SendMessageW returns only after Handle has written answer.
struct SkipRequest {
    const CardId& next;
    const EarlierWrite& earlier;
    bool answer;
};

using K = SeriesControlKind;

// Rows of settings, then the commands, the progress and the outcomes; the group box last, so
// that it lies under the controls it frames.
constexpr std::array kControls = {
    SeriesControlRow{"optWG34", K::OptionButton, 300, 330, 1200, 285, "WG34", "前十位号"},
    SeriesControlRow{"optWG26", K::OptionButton, 1560, 330, 1200, 285, "WG26", "后八位号"},
    SeriesControlRow{"lblFacility", K::Label, 4380, 360, 1620, 255, "Facility code", "设施码"},
    SeriesControlRow{"txtFacility", K::TextBox, 6060, 315, 720, 315, "", ""},
    SeriesControlRow{"lblVersion", K::Label, 300, 780, 2160, 255, "Version or customer ID",
                     "版本或客户号"},
    SeriesControlRow{"txtVersion", K::TextBox, 2520, 735, 720, 315, "", ""},
    SeriesControlRow{"lblSite", K::Label, 4380, 780, 1620, 255, "Site", "站点"},
    SeriesControlRow{"txtSite", K::TextBox, 6060, 735, 2040, 315, "", ""},
    SeriesControlRow{"lblFirst", K::Label, 300, 1200, 2160, 255, "First number", "起始号"},
    SeriesControlRow{"txtFirst", K::TextBox, 2520, 1155, 1560, 315, "", ""},
    SeriesControlRow{"lblCount", K::Label, 4380, 1200, 1620, 255, "How many tags", "张数"},
    SeriesControlRow{"txtCount", K::TextBox, 6060, 1155, 1200, 315, "", ""},
    SeriesControlRow{"lblLast", K::Label, 300, 1590, 7800, 480, "", ""},
    SeriesControlRow{"optT5577", K::OptionButton, 300, 2130, 1200, 285, "T5577", "T5577"},
    SeriesControlRow{"optEM4305", K::OptionButton, 1560, 2130, 1350, 285, "EM4305", "EM4305"},
    SeriesControlRow{"chkLock", K::CheckBox, 3060, 2130, 1500, 285, "Lock each tag", "锁卡"},
    SeriesControlRow{"chkVerify", K::CheckBox, 4620, 2130, 3300, 285, "Verify each write",
                     "写卡后读回校验"},
    SeriesControlRow{"cmdStart", K::Button, 120, 2670, 1500, 405, "Start", "开始"},
    SeriesControlRow{"cmdPause", K::Button, 1740, 2670, 1500, 405, "Pause", "暂停"},
    SeriesControlRow{"cmdStop", K::Button, 3360, 2670, 1500, 405, "Stop", "停止"},
    SeriesControlRow{"lblProgress", K::Label, 5040, 2745, 1560, 255, "", ""},
    SeriesControlRow{"lblElapsed", K::Label, 6600, 2745, 1680, 255, "", ""},
    SeriesControlRow{"barProgress", K::Progress, 120, 3180, 8160, 300, "", ""},
    SeriesControlRow{"lblStatus", K::Label, 120, 3570, 8160, 255, "", ""},
    SeriesControlRow{"lblPrompt", K::Label, 120, 3900, 8160, 780, "", ""},
    SeriesControlRow{"lblHelp", K::Label, 120, 4740, 8160, 750, "", ""},
    SeriesControlRow{"lstRows", K::List, 120, 5550, 8160, 2700, "", ""},
    SeriesControlRow{"grpSettings", K::Group, 120, 60, 8160, 2475, "Settings", "设置"},
};

// The settings a running job must not see changed.
constexpr std::array kSettings = {"optWG34",    "optWG26",    "lblFacility", "txtFacility",
                                  "lblVersion", "txtVersion", "lblSite",     "txtSite",
                                  "lblFirst",   "txtFirst",   "lblCount",    "txtCount",
                                  "optT5577",   "optEM4305",  "chkLock",     "chkVerify"};

// Widths are in twips like the controls; the four columns add up to 7800, inside the list's 8160.
struct Column {
    int widthTwips;
    const char* english;
    const char* chinese;
};
// The order must match the cells AddRow builds: time, WG34, facility/card, outcome.
constexpr std::array kColumns = {Column{1200, "Time", "时间"}, Column{1560, "WG34", "前十位号"},
                                 Column{1380, "WG26", "后八位号"}, Column{3660, "Outcome", "结果"}};

std::string Say(ui::Edition edition, const std::string& english, const std::string& chinese) {
    return edition == ui::Edition::Chinese ? chinese : english;
}

// Milliseconds since the Unix epoch, which system_clock counts from; the start time and the
// elapsed time both use it.
std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The number as the job counts it: the 10-digit WG34 number, or facility/card in WG26.
std::string NumberText(const SeriesSettings& settings, std::uint32_t index) {
    const CardIdTexts texts = TextsOf(SeriesId(settings, index));
    // WG26 shows facility and card joined by a slash; every other view shows the WG34 text.
    return settings.view == View::WG26 ? texts.wg26Facility + "/" + texts.wg26Card : texts.wg34;
}

// The window caption, then the caption of the SeriesJob option; a trailing "..." of the kind a
// menu item carries is cut off, so "Job..." would give "Job".
std::string Title(ui::Edition edition) {
    std::string job(ui::FindOption(ui::OptionItem::SeriesJob).Caption(edition));
    if (job.ends_with("...")) job.resize(job.size() - 3);
    return std::string(ui::kWindowCaption) + " - " + job;
}

// Decides whether a stored job may be resumed with these settings. The facility is compared only
// in the WG26 view, because outside it the facility field is disabled and plays no part in the
// number.
bool SameSettings(const SeriesSettings& a, const SeriesSettings& b) {
    return a.view == b.view && a.version == b.version &&
           (a.view != View::WG26 || a.facility == b.facility) && a.first == b.first &&
           a.count == b.count && a.tagType == b.tagType && a.locked == b.locked &&
           a.verify == b.verify && a.site == b.site;
}

// Maps the field a check rejected to the text box that Start focuses and selects. The return after
// the switch covers a value outside the enum.
const char* FieldName(ui::SeriesTextProblem::Field field) {
    switch (field) {
        case ui::SeriesTextProblem::Field::Version:
            return "txtVersion";
        case ui::SeriesTextProblem::Field::Facility:
            return "txtFacility";
        case ui::SeriesTextProblem::Field::First:
            return "txtFirst";
        case ui::SeriesTextProblem::Field::Count:
            return "txtCount";
        case ui::SeriesTextProblem::Field::Site:
            return "txtSite";
    }
    return "txtCount";
}

struct ControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

// Gives the Win32 class, style and extended style for each kind. lblElapsed is right-aligned, and
// cmdStart is the default push button.
ControlClass ClassFor(const SeriesControlRow& row) {
    switch (row.kind) {
        case K::Group:
            return {L"BUTTON", BS_GROUPBOX, 0};
        case K::Label:
            return {L"STATIC", row.name == "lblElapsed" ? DWORD{SS_RIGHT} : DWORD{SS_LEFT}, 0};
        case K::TextBox:
            return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case K::OptionButton:
            return {L"BUTTON", BS_AUTORADIOBUTTON, 0};
        case K::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX, 0};
        case K::Button:
            return {L"BUTTON",
                    row.name == "cmdStart" ? DWORD{BS_DEFPUSHBUTTON} : DWORD{BS_PUSHBUTTON}, 0};
        case K::Progress:
            return {PROGRESS_CLASSW, 0, 0};
        case K::List:
            return {WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                    WS_EX_CLIENTEDGE};
    }
    return {L"STATIC", 0, 0};
}

// Only these kinds get WS_TABSTOP; labels, the progress bar and the group box are skipped by Tab.
bool TakesFocus(K kind) {
    return kind == K::TextBox || kind == K::OptionButton || kind == K::CheckBox ||
           kind == K::Button || kind == K::List;
}

// The static flag makes registration happen once per process. If RegisterClassExW fails, the flag
// stays false and the next Open tries again.
void RegisterClass(HINSTANCE instance, WNDPROC windowProc) {
    static bool registered = false;
    if (registered) return;
    // Only the job window uses these classes: registered when it is first opened.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    // Must run before CreateControls makes the list view and the progress bar, whose classes it
    // loads.
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = windowProc;
    window.hInstance = instance;
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    window.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VORN));
    window.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_VORN), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    window.lpszClassName = kSeriesWindowClass;
    registered = RegisterClassExW(&window) != 0;
}

}  // namespace

// Exposes the same table that creation and layout walk, so callers see the exact names and twip
// positions in use.
std::span<const SeriesControlRow> SeriesWindowControls() { return kControls; }

// A linear search for the control's id, 2000 plus its index: optWG34 is 2000, cmdStart 2017 and
// grpSettings 2027. An unknown name gives 0.
int SeriesControlId(std::string_view name) {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].name == name) return 2000 + static_cast<int>(i);
    }
    return 0;
}

// The two workers are built with the messages they post when done. The driver gets two callbacks
// that run on its reader thread, so they reach the window only through the atomic notifyWindow_.
SeriesWindow::SeriesWindow(ui::Edition edition, SeriesHost& host)
    : edition_(edition),
      host_(host),
      exportWork_(kExportDone),
      jobLookUp_(kJobLookUpDone),
      driver_(
          host.Operations(), host.Register(),
          [this] {
              // A window that is gone refuses the message, which is what should happen.
              PostMessageW(notifyWindow_.load(), kSeriesEvents, 0, 0);
          },
          [this](const CardId& next, const EarlierWrite& earlier) {
              // The answer starts out false, which has the same effect as No, and stays false when
              // there is no window to ask.
              SkipRequest request{next, earlier, false};
              HWND window = notifyWindow_.load();
              // SendMessageW blocks the reader thread until the window's thread has run AskSkip.
              if (window) SendMessageW(window, kAskSkip, 0, reinterpret_cast<LPARAM>(&request));
              return request.answer;
          }) {}

// DestroyWindow runs WM_DESTROY before it returns, which clears window_ and notifyWindow_; only
// then are the two workers waited on. The fonts are deleted last, after the child controls that
// used them are gone.
SeriesWindow::~SeriesWindow() {
    if (window_) DestroyWindow(window_);
    exportWork_.WaitServing();
    jobLookUp_.WaitServing();
    if (font_) DeleteObject(font_);
    if (promptFont_) DeleteObject(promptFont_);
}

void SeriesWindow::Open() {
    // A window that is already open is just shown and brought to the front; nothing is rebuilt.
    if (window_) {
        ShowWindow(window_, SW_SHOWNORMAL);
        SetForegroundWindow(window_);
        return;
    }
    exportWork_.DropOrphaned();
    jobLookUp_.DropOrphaned();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterClass(instance, &SeriesWindow::WindowProc);
    HWND owner = host_.HostWindow();
    // The size and the fonts use the owner's dpi, because the window opens next to it.
    const UINT dpi = DpiOf(owner);
    const RECT outer = WindowRectForClient(TwipsToPixels(kClientWidthTwips, dpi),
                                           TwipsToPixels(kClientHeightTwips, dpi), kWindowStyle,
                                           kWindowExStyle, dpi);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    // Beside the main window, so that both are seen, within the screen the main window is on.
    RECT main{};
    GetWindowRect(owner, &main);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // Placed right of the main window, but pulled left so it fits within the work area, and never
    // left of that area. Example: work area 0 to 1920, main.right 1500, width 580 gives min(1500,
    // 1340) = 1340.
    const int left = std::max(work.left, std::min(main.right, work.right - width));
    const int top = std::max(work.top, std::min(main.top, work.bottom - height));
    // this travels as the create parameter; WindowProc stores it at WM_NCCREATE, before
    // CreateWindowExW returns.
    window_ =
        CreateWindowExW(kWindowExStyle, kSeriesWindowClass, FromUtf8(Title(edition_)).c_str(),
                        kWindowStyle, left, top, width, height, owner, nullptr, instance, this);
    // On failure window_ stays null, so a later Open tries again from the start.
    if (!window_) return;
    // Set only now, so posts from other threads have a target only while the window exists;
    // WM_DESTROY sets it back to null.
    notifyWindow_ = window_;
    // Fonts must exist before CreateControls sends them with WM_SETFONT, and the controls must
    // exist before Fill writes into them.
    MakeFonts(dpi);
    CreateControls(instance, dpi);
    Fill(host_.SeriesTextsNow());
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetFocus(Control("txtCount"));
    // Runs after Fill, because the lookup uses the site that Fill put into txtSite.
    LookForUnfinishedJob();
}

// Replaces both fonts. Layout calls it again after a dpi change and then hands the new fonts to
// every control.
void SeriesWindow::MakeFonts(UINT dpi) {
    if (font_) DeleteObject(font_);
    if (promptFont_) DeleteObject(promptFont_);
    // One face for the window: the edition's words decide whether it needs Chinese glyphs.
    const std::wstring face = FaceFor(FromUtf8(Title(edition_)));
    const auto make = [&](double points, int weight) {
        return CreateFontW(FontHeight(points, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str());
    };
    font_ = make(kPoints, FW_NORMAL);
    promptFont_ = make(kPromptPoints, FW_BOLD);
}

void SeriesWindow::CreateControls(HINSTANCE instance, UINT dpi) {
    const SeriesControlRow* previous = nullptr;
    for (const SeriesControlRow& row : kControls) {
        const ControlClass type = ClassFor(row);
        // Each run of option buttons is one group; everything else its own.
        const bool continuesGroup =
            row.kind == K::OptionButton && previous && previous->kind == K::OptionButton;
        // Example: optWG34 starts a group and optWG26 continues it; lblLast breaks the run;
        // optT5577 starts the second group and optEM4305 joins it. The auto radio buttons stay
        // exclusive only within their own group.
        DWORD style = WS_CHILD | WS_VISIBLE | type.style | (continuesGroup ? 0 : WS_GROUP);
        if (TakesFocus(row.kind)) style |= WS_TABSTOP;
        // The child id comes from SeriesControlId, so WM_COMMAND ids can be compared with the same
        // lookup.
        HWND control = CreateWindowExW(
            type.exStyle, type.name, FromUtf8(row.Caption(edition_)).c_str(), style,
            TwipsToPixels(row.left, dpi), TwipsToPixels(row.top, dpi),
            TwipsToPixels(row.width, dpi), TwipsToPixels(row.height, dpi), window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(SeriesControlId(row.name))), instance,
            nullptr);
        if (row.kind == K::TextBox) SendMessageW(control, EM_SETLIMITTEXT, kTextBoxMaxLength, 0);
        // No redraw is requested because the window is not shown yet; Open shows it afterwards.
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(row.name == "lblPrompt" ? promptFont_ : font_),
                     FALSE);
        // Control looks names up in this map from now on; WM_DESTROY empties it.
        controls_.emplace(std::string(row.name), control);
        previous = &row;
    }
    HWND list = Control("lstRows");
    // Lets a click anywhere on a row select the whole row, not just its first cell.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const std::wstring caption =
            FromUtf8(edition_ == ui::Edition::Chinese ? kColumns[i].chinese : kColumns[i].english);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        // The list copies the text during SendMessageW, so pointing into the local caption is
        // enough.
        column.pszText = const_cast<wchar_t*>(caption.c_str());
        column.cx = TwipsToPixels(kColumns[i].widthTwips, dpi);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    SetText("lblHelp", ui::SeriesHelpLine(edition_));
    // Pause and Stop stay disabled until Start has launched a job.
    EnableWindow(Control("cmdPause"), FALSE);
    EnableWindow(Control("cmdStop"), FALSE);
}

// Handles a dpi change: new fonts, every control moved and resized from its twips, fonts re-sent
// with a redraw, column widths rescaled, then the whole client area repainted.
void SeriesWindow::Layout(UINT dpi) {
    MakeFonts(dpi);
    for (const SeriesControlRow& row : kControls) {
        HWND control = Control(row.name);
        SetWindowPos(control, nullptr, TwipsToPixels(row.left, dpi), TwipsToPixels(row.top, dpi),
                     TwipsToPixels(row.width, dpi), TwipsToPixels(row.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(row.name == "lblPrompt" ? promptFont_ : font_), TRUE);
    }
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        SendMessageW(Control("lstRows"), LVM_SETCOLUMNWIDTH, i,
                     TwipsToPixels(kColumns[i].widthTwips, dpi));
    }
    InvalidateRect(window_, nullptr, TRUE);
}

// Returns nullptr for a name not in the map, and for every name once WM_DESTROY has cleared it.
HWND SeriesWindow::Control(std::string_view name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

std::string SeriesWindow::Text(std::string_view name) const {
    HWND control = Control(name);
    // One extra wide character for the terminator; the string is then cut to the count
    // GetWindowTextW actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return ToUtf8(text);
}

void SeriesWindow::SetText(std::string_view name, const std::string& text) {
    // Unchanged text is not set again: the labels change at every event, and would flicker.
    if (Text(name) != text) SetWindowTextW(Control(name), FromUtf8(text).c_str());
}

// True only for BST_CHECKED; an unchecked or indeterminate button reads as false.
bool SeriesWindow::Checked(std::string_view name) const {
    return SendMessageW(Control(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SeriesWindow::Check(std::string_view name, bool on) {
    SendMessageW(Control(name), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Setting an edit box's text sends EN_CHANGE, so while no job runs each SetText here also
// refreshes the last-number preview through Handle.
void SeriesWindow::Fill(const ui::SeriesTexts& texts) {
    Check("optWG34", texts.view == View::WG34);
    Check("optWG26", texts.view == View::WG26);
    SetText("txtFacility", texts.facility);
    SetText("txtVersion", texts.version);
    SetText("txtSite", texts.site);
    SetText("txtFirst", texts.first);
    SetText("txtCount", texts.count);
    Check("optT5577", texts.tagType == TagType::T5577);
    Check("optEM4305", texts.tagType == TagType::EM4305);
    Check("chkLock", texts.locked);
    Check("chkVerify", texts.verify);
    EnableSettings(true);
    ShowLastNumber();
}

// The reverse of Fill. WG26 is taken only when its button is checked and EM4305 only when its
// button is, so any other state reads as WG34 and T5577.
ui::SeriesTexts SeriesWindow::Texts() const {
    ui::SeriesTexts texts;
    texts.view = Checked("optWG26") ? View::WG26 : View::WG34;
    texts.version = Text("txtVersion");
    texts.facility = Text("txtFacility");
    texts.first = Text("txtFirst");
    texts.count = Text("txtCount");
    texts.tagType = Checked("optEM4305") ? TagType::EM4305 : TagType::T5577;
    texts.locked = Checked("chkLock");
    texts.verify = Checked("chkVerify");
    texts.site = Text("txtSite");
    return texts;
}

// An interrupted job of this site, at this desk, is offered before a new one: its numbers up
// to its next free one may be on tags already. It is looked up with a connection of its own, off
// the window's thread, as a server that is away takes seconds to fail; Start waits for it.
void SeriesWindow::LookForUnfinishedJob() {
    // A connection of its own for the worker thread, so the window's connection is not used off
    // its thread.
    std::shared_ptr<vorn::Register> source;
    try {
        source = host_.Register().OpenAnother();
    } catch (const std::exception&) {
        return;  // no register: Start says why when it needs it
    }
    // The site and the edition are copied now, so the worker never reads controls or members off
    // the window's thread.
    const std::string site = Text("txtSite");
    const ui::Edition edition = edition_;
    const bool started = jobLookUp_.Start(notifyWindow_, [this, source, site, edition] {
        std::optional<StoredJob> job;
        std::optional<std::string> question;
        try {
            job = source->UnfinishedJob(site);
            // Any failure leaves job, or question, empty, which OfferToContinue treats as nothing
            // to offer.
            if (job) question = ui::ContinueQuestion(*job, edition);
        } catch (const std::exception&) {
            // A register that cannot be read: Start says why when it needs it.
        }
        // this is used only in the returned function, which Handle runs on the window's thread
        // when kJobLookUpDone arrives.
        return std::function<void()>([this, job, question] { OfferToContinue(job, question); });
    });
    // Start stays disabled while the lookup runs; OfferToContinue enables it again, whether or not
    // a job turned up.
    if (started) EnableWindow(Control("cmdStart"), FALSE);
}

// If a job is already running it returns at once; otherwise it asks Yes or No, and on Yes it
// refills the controls from the stored settings and starts with resume_ set.
void SeriesWindow::OfferToContinue(const std::optional<StoredJob>& job,
                                   const std::optional<std::string>& question) {
    if (driver_.Running()) return;
    EnableWindow(Control("cmdStart"), TRUE);
    if (!job || !question) return;
    if (Ask(*question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const SeriesSettings& s = job->settings;
    ui::SeriesTexts texts;
    texts.view = s.view;
    texts.version = std::to_string(s.version);
    texts.facility = std::to_string(s.facility);
    // WG26 puts only the card part here, because the facility has its own box; WG34 takes the full
    // number.
    texts.first =
        s.view == View::WG26 ? TextsOf(SeriesId(s, 0)).wg26Card : TextsOf(SeriesId(s, 0)).wg34;
    texts.count = std::to_string(s.count);
    texts.tagType = s.tagType;
    texts.locked = s.locked;
    texts.verify = s.verify;
    texts.site = s.site;
    Fill(texts);
    // Start uses this only if the settings it checks back from the refilled controls equal the
    // stored ones.
    resume_ = job;
    Start();
}

// Enables the facility fields only in the WG26 view and only when no job runs, then shows either
// the check's complaint or the last number. Example: count 3 shows the number at index 2.
void SeriesWindow::ShowLastNumber() {
    const ui::SeriesTexts texts = Texts();
    EnableWindow(Control("lblFacility"), texts.view == View::WG26 && !driver_.Running());
    EnableWindow(Control("txtFacility"), texts.view == View::WG26 && !driver_.Running());
    std::string shown;
    SeriesSettings settings;
    // A blank count hides every complaint, not just the one about the count, so the label stays
    // empty until a count is typed.
    if (const auto problem = ui::CheckSeriesTexts(texts, edition_, settings)) {
        // Nothing to say about a count not typed yet.
        if (texts.count.find_first_not_of(" \t") != std::string::npos) shown = problem->message;
    } else {
        shown = Say(edition_, "Last number: ", "最后一个号：") +
                NumberText(settings, settings.count - 1);
    }
    SetText("lblLast", shown);
}

// Refuses while a job runs or the unfinished-job lookup is still busy; otherwise it checks the
// texts, starts the driver and sets up the controls for a run.
void SeriesWindow::Start() {
    if (driver_.Running() || jobLookUp_.Busy()) return;
    SeriesSettings settings;
    if (const auto problem = ui::CheckSeriesTexts(Texts(), edition_, settings)) {
        Ask(problem->message, MB_OK | MB_ICONWARNING);
        // Focus goes to the rejected box and EM_SETSEL 0 to -1 selects all of its text, so typing
        // replaces it.
        HWND field = Control(FieldName(problem->field));
        // Also where the focus returns when the window is active again after the message.
        focusBeforeDeactivation_ = field;
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
        return;
    }
    std::optional<StoredJob> resume;
    // resume_ counts only when its settings match exactly; otherwise a new job starts and the
    // stored one is not used.
    if (resume_ && SameSettings(resume_->settings, settings)) resume = resume_;
    try {
        if (!driver_.Start(settings, resume)) {
            Ask(Say(edition_, "The reader is busy: wait until it is done, then click Start again.",
                    "读卡器正忙：请等它完成后再点“开始”。"),
                MB_OK | MB_ICONWARNING);
            return;
        }
    } catch (const std::exception& error) {
        Ask(ui::ErrorMessage(error, edition_), MB_OK | MB_ICONERROR);
        return;
    }
    // Remembered for Finished, which offers an export of a resumed job even when this run wrote
    // nothing.
    resumed_ = resume.has_value();
    // Cleared so the offer is used at most once.
    resume_.reset();
    settings_ = settings;
    progress_ = SeriesProgress{};
    // A resumed job starts the bar at the stored next index, so its earlier numbers show as done.
    if (resume) progress_.next = resume->next;
    progress_.startedUtcMs = NowUtcMs();
    rate_ = ui::SeriesRate{};
    SendMessageW(Control("lstRows"), LVM_DELETEALLITEMS, 0, 0);
    // PBM_SETRANGE32 takes an int maximum, so the unsigned count is clamped to 0x7FFFFFFF.
    SendMessageW(Control("barProgress"), PBM_SETRANGE32, 0,
                 static_cast<LPARAM>(std::min<std::uint32_t>(settings.count, 0x7FFFFFFF)));
    EnableSettings(false);
    EnableWindow(Control("cmdStart"), FALSE);
    EnableWindow(Control("cmdPause"), TRUE);
    EnableWindow(Control("cmdStop"), TRUE);
    SetFocus(Control("cmdPause"));
    ShowPaused(false);
    SetText("lblStatus", "");
    SetText("lblPrompt", "");
    ShowProgress(progress_);
    ShowElapsed();
    SetTimer(window_, kElapsedTimer, 1000, nullptr);
    // Tells the host a job is running; Finished tells it the job has stopped.
    host_.SeriesRunning(true);
}

// paused_ decides the direction. The prompt is saved before pausing so that resuming can put it
// back.
void SeriesWindow::PauseOrResume() {
    if (!driver_.Running()) return;
    if (paused_) {
        driver_.Resume();
        ShowPaused(false);
        // The job says what to do next when it has something new to say; until then, what
        // it said before the pause holds again.
        SetText("lblPrompt", promptBeforePause_);
    } else {
        promptBeforePause_ = Text("lblPrompt");
        driver_.Pause();
        ShowPaused(true);
    }
}

// Only Pause and Stop are disabled here; the run's other controls wait for the Finished event,
// which enables them again.
void SeriesWindow::Stop() {
    if (!driver_.Running()) return;
    driver_.Stop();
    EnableWindow(Control("cmdPause"), FALSE);
    EnableWindow(Control("cmdStop"), FALSE);
}

// The same stop WM_CLOSE asks for, but without closeWhenStopped_, so the window stays open when
// the job ends.
void SeriesWindow::StopForClose() { driver_.Stop(true); }

// ShowLastNumber runs after the loop, because the loop also enables the facility fields and only
// that call disables them again outside WG26.
void SeriesWindow::EnableSettings(bool enable) {
    for (const char* name : kSettings) EnableWindow(Control(name), enable);
    if (enable) ShowLastNumber();  // the facility code only in the WG26 view
}

void SeriesWindow::ShowPaused(bool paused) {
    paused_ = paused;
    SetText("cmdPause", paused ? Say(edition_, "Resume", "继续") : Say(edition_, "Pause", "暂停"));
}

// Runs on the window's thread for each kSeriesEvents and handles every event the driver has queued
// so far.
void SeriesWindow::Drain() {
    for (const ui::SeriesEvent& event : driver_.Drain()) {
        switch (event.kind) {
            case ui::SeriesEvent::Kind::Prompt:
                // The job can pause itself. The prompt is saved only if no pause is already
                // showing, so a second pause prompt does not replace the one Resume brings back.
                if (event.prompt == SeriesPrompt::Paused ||
                    event.prompt == SeriesPrompt::SetAside) {
                    if (!paused_) promptBeforePause_ = Text("lblPrompt");
                    ShowPaused(true);
                }
                SetText("lblPrompt", ui::PromptText(event.prompt, event.progress, event.next,
                                                    settings_, edition_));
                ShowProgress(event.progress);
                break;
            case ui::SeriesEvent::Kind::Row:
                // Only written tags feed the rate; other outcomes still add a row.
                if (event.row.outcome == SeriesOutcome::Written) rate_.Written(event.row.timeUtcMs);
                AddRow(event.row);
                ShowProgress(event.progress);
                break;
            case ui::SeriesEvent::Kind::Finished:
                ShowProgress(event.progress);
                Finished(event.result);
                // Finished may have destroyed the window, and controls_ with it, so any events
                // still left are dropped.
                if (!window_) return;
                break;
        }
    }
}

// The label and the bar always follow the progress; the rate and the time left appear only while
// the driver runs.
void SeriesWindow::ShowProgress(const SeriesProgress& progress) {
    progress_ = progress;
    SetText("lblProgress", ui::ProgressText(progress, settings_, edition_));
    SendMessageW(Control("barProgress"), PBM_SETPOS, progress.next, 0);
    if (!driver_.Running()) return;
    std::string status;
    // No text until the rate has a value. snprintf rounds to one decimal, so 12.34 becomes "12.3".
    if (const auto perMinute = rate_.PerMinute()) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", *perMinute);
        status = Say(edition_, std::string(rate) + " tags per minute",
                     "每分钟 " + std::string(rate) + " 张");
        // The time left is for the numbers not yet reached. Example: count 100 and next 40 leave
        // 60.
        if (const auto left = rate_.LeftMs(settings_.count - progress.next)) {
            status += Say(edition_, ", ", "，") + Say(edition_, "left ", "还需 ") +
                      ui::DurationText(*left);
        }
    }
    SetText("lblStatus", status);
}

void SeriesWindow::AddRow(const SeriesRow& row) {
    HWND list = Control("lstRows");
    const CardIdTexts texts = TextsOf(row.id);
    // Characters 11 to 18 of an ISO 8601 local date-time are its hh:mm:ss.
    const std::string when = IsoLocalTime(row.timeUtcMs).substr(11, 8);
    const std::array<std::wstring, 4> cells = {FromUtf8(when), FromUtf8(texts.wg34),
                                               FromUtf8(texts.wg26Facility + "/" + texts.wg26Card),
                                               FromUtf8(ui::RowOutcomeText(row, edition_))};
    // Newest first.
    LVITEMW item{};
    // Only the first cell goes in with the item; the other columns are set on the index the list
    // returns.
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<wchar_t*>(cells[0].c_str());
    // at is the index the list actually used, which is then used for every column.
    const LRESULT at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < static_cast<int>(cells.size()); ++column) {
        LVITEMW cell{};
        cell.iSubItem = column;
        cell.pszText = const_cast<wchar_t*>(cells[static_cast<std::size_t>(column)].c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at),
                     reinterpret_cast<LPARAM>(&cell));
    }
    // Deletes from the bottom, the oldest rows. Example: a 201st row removes index 200.
    while (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > kRowsShown) {
        SendMessageW(list, LVM_DELETEITEM, SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) - 1, 0);
    }
}

// Measured from startedUtcMs; after Finished kills the timer, the value stays where it was.
void SeriesWindow::ShowElapsed() {
    SetText("lblElapsed", Say(edition_, "Elapsed ", "已用 ") +
                              ui::DurationText(NowUtcMs() - progress_.startedUtcMs));
}

// Puts the controls back in their idle state and tells the host the job has stopped. Then it
// either closes the window, for a deferred close, or shows the summary and any error, and offers
// to export.
void SeriesWindow::Finished(const SeriesResult& result) {
    KillTimer(window_, kElapsedTimer);
    ShowElapsed();
    ShowPaused(false);
    EnableSettings(true);
    EnableWindow(Control("cmdStart"), TRUE);
    EnableWindow(Control("cmdPause"), FALSE);
    EnableWindow(Control("cmdStop"), FALSE);
    SetFocus(Control("cmdStart"));
    // The main window may close now that the job has stopped, and this window with it.
    host_.SeriesRunning(false);
    // The host may have destroyed the window in SeriesRunning(false).
    if (!window_) return;
    if (closeWhenStopped_) {
        DestroyWindow(window_);
        return;
    }
    const std::string summary =
        ui::SummaryText(result.progress, NowUtcMs(), result.state, edition_);
    SetText("lblStatus", summary);
    // The stored exception is rethrown only so its std::exception message can be shown.
    if (result.fault) {
        try {
            std::rethrow_exception(result.fault->error);
        } catch (const std::exception& error) {
            Ask(ui::ErrorMessage(error, edition_), MB_OK | MB_ICONERROR);
        }
    }
    // A job with no write has no rows to export.
    if (result.progress.written + result.progress.failed == 0 && !resumed_) return;
    // Reached when this run wrote or failed a tag, or when it resumed a stored job, whose earlier
    // rows belong to the same job.
    if (Ask(summary + Say(edition_, "\n\nExport this job's rows to a CSV file?",
                          "\n\n把本批的记录导出为 CSV 文件吗？"),
            MB_YESNO | MB_ICONQUESTION) == IDYES) {
        OfferExport();
    }
}

// The main window's export, of this job's rows only, on a thread of its own with a connection
// of its own: a server that is away takes seconds to fail.
void SeriesWindow::OfferExport() {
    // One export at a time; a second request while one runs is ignored.
    if (exportWork_.Busy()) return;
    const auto file = AskExportFile(window_, edition_);
    // The file dialog is modal, so the window may have been closed while it was open.
    if (!file || !window_) return;
    std::shared_ptr<vorn::Register> source = host_.Register().OpenAnother();
    // The driver's job id limits the export to this job's rows.
    const std::int64_t job = driver_.Job();
    const ui::Edition edition = edition_;
    // The worker returns a function that shows the result; Handle runs it on the window's thread
    // when kExportDone arrives.
    exportWork_.Start(notifyWindow_, [this, source, path = *file, job, edition] {
        std::string text;
        UINT icon = MB_ICONINFORMATION;
        try {
            const std::int64_t records = vorn::ExportRegister(*source, path, SystemUtcOffset, job);
            text = ui::ExportDoneMessage(records, ToUtf8(path), source->Where(), edition);
        } catch (const std::exception& error) {
            text = ui::ExportFailedMessage(error, edition);
            icon = MB_ICONERROR;
        }
        return std::function<void()>([this, text, icon] { Ask(text, MB_OK | icon); });
    });
}

// A modal box owned by the window and titled with its caption. Focus goes back to the child that
// had it, since the box takes focus.
int SeriesWindow::Ask(const std::string& text, UINT flags) {
    HWND focus = GetFocus();
    const int answer =
        MessageBoxW(window_, FromUtf8(text).c_str(), FromUtf8(Title(edition_)).c_str(), flags);
    if (focus && window_ && IsChild(window_, focus)) SetFocus(focus);
    return answer;
}

bool SeriesWindow::AskSkip(const CardId& next, const EarlierWrite& earlier) {
    // MB_DEFBUTTON2 makes No the default, so pressing Enter does not skip the number.
    return Ask(ui::SkipQuestion(next, earlier, edition_),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

LRESULT CALLBACK SeriesWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExW sends WM_NCCREATE before it returns. The object is stored then, and window_
    // is set early, so Handle has the window during creation.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<SeriesWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Messages before WM_NCCREATE find no object and go to DefWindowProcW.
    auto* self = reinterpret_cast<SeriesWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->Handle(window, message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SeriesWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            // IDOK, which comes from pressing Enter as in a dialog, is handled like a click on
            // cmdStart.
            if (code == BN_CLICKED) {
                // Enter, as in a dialog, is Start, the default button.
                if (id == SeriesControlId("cmdStart") || id == IDOK) Start();
                if (id == SeriesControlId("cmdPause")) PauseOrResume();
                if (id == SeriesControlId("cmdStop")) Stop();
                // Switching the view changes how the last number is written.
                if (id == SeriesControlId("optWG34") || id == SeriesControlId("optWG26"))
                    ShowLastNumber();
            } else if (code == EN_CHANGE && !driver_.Running()) {
                // While a job runs the settings are disabled and the preview is left as it was.
                ShowLastNumber();
            }
            return 0;
        }
        case kSeriesEvents:
            Drain();
            return 0;
        case kExportDone: {
            // Done hands back the function the worker returned; an empty one is not called.
            const std::function<void()> show = exportWork_.Done();
            if (show) show();
            return 0;
        }
        case kJobLookUpDone: {
            const std::function<void()> offer = jobLookUp_.Done();
            if (offer) offer();
            return 0;
        }
        case kAskSkip: {
            auto* request = reinterpret_cast<SkipRequest*>(lParam);
            // Writing the answer into the sender's request is what releases the waiting reader
            // thread.
            request->answer = AskSkip(request->next, request->earlier);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kElapsedTimer) ShowElapsed();
            return 0;
        case WM_CLOSE:
            // The job stops between reader calls, kept to be continued; then the window closes.
            if (driver_.Running()) {
                // The Finished event sees this flag and destroys the window once the job has
                // stopped.
                closeWhenStopped_ = true;
                driver_.Stop(true);
                return 0;
            }
            DestroyWindow(window);
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            // Uses the rectangle Windows suggests for the new dpi; HIWORD of wParam is the new
            // dpi, and Layout scales the controls to it.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(HIWORD(wParam));
            return 0;
        }
        // After this, posts from other threads find no window, Control returns nullptr and the
        // deferred close is cleared for the next Open.
        case WM_DESTROY:
            KillTimer(window, kElapsedTimer);
            focusBeforeDeactivation_ = nullptr;
            window_ = nullptr;
            notifyWindow_ = nullptr;
            controls_.clear();
            closeWhenStopped_ = false;
            return 0;
        case WM_ACTIVATE:
            // Not a dialog: keep the focused control across deactivation ourselves.
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focused control is saved on deactivation and restored on activation, but
                // only if it is still a child of this window.
                focusBeforeDeactivation_ = GetFocus();
            } else if (focusBeforeDeactivation_ && IsChild(window, focusBeforeDeactivation_)) {
                SetFocus(focusBeforeDeactivation_);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace vorn::win32
