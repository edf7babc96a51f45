#include "frm_rw_win32.h"

#include "csv_export.h"
#include "dpi.h"
#include "font_choice.h"
#include "labels.h"
#include "operation_runner.h"
#include "options_menu.h"
#include "program.h"
#include "register_dialog.h"
#include "register_location.h"
#include "register_messages.h"
#include "resource.h"
#include "site_dialog.h"
#include "site_name.h"
#include "utf.h"

namespace vorn::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"VornFrmRW";
constexpr wchar_t kFrameClass[] = L"VornFrame";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// Posted by the reader thread when an operation is done.
constexpr UINT kOperationDone = WM_APP + 1;
// Sent by the reader thread, which waits for the answer: write an ID again? lParam points to a
// RewriteRequest. The window's thread never waits for the reader thread while it is busy
// (closing is deferred until the operation is done), so this cannot deadlock.
constexpr UINT kAskRewrite = WM_APP + 2;

// Sent by the reader thread, which waits for the answer: the password of the register's
// server. lParam points to a PasswordRequest.
constexpr UINT kAskPassword = WM_APP + 3;
// Posted by the About box's or the export's thread when its result is there.
constexpr UINT kRegisterWorkDone = WM_APP + 4;

struct RewriteRequest {
    const WriteIntent& intent;
    const EarlierWrite& earlier;
    bool answer;
};

struct PasswordRequest {
    const std::string& where;
    std::optional<std::string> password;
};

// A frame: a container drawn as a group box without caption. Its children's notifications go
// on to the window, and the dialog keys walk into it.
LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
            return SendMessageW(GetParent(frame), message, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(frame, &paint);
            RECT rect;
            GetClientRect(frame, &rect);
            FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &rect, EDGE_ETCHED, BF_RECT);
            EndPaint(frame, &paint);
            return 0;
        }
        default:
            return DefWindowProcW(frame, message, wParam, lParam);
    }
}

void RegisterClasses(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = FrameProc;
    frame.hInstance = instance;
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    frame.lpszClassName = kFrameClass;
    RegisterClassExW(&frame);

    WNDCLASSEXW window = frame;
    window.lpfnWndProc = windowProc;
    window.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VORN));
    window.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_VORN), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    window.lpszClassName = kWindowClass;
    RegisterClassExW(&window);
}

struct ControlClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

ControlClass ClassFor(ui::ControlKind kind) {
    switch (kind) {
        case ui::ControlKind::Frame:
            return {kFrameClass, 0, WS_EX_CONTROLPARENT};
        case ui::ControlKind::OptionButton:
            return {L"BUTTON", BS_AUTORADIOBUTTON, 0};
        case ui::ControlKind::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX, 0};
        case ui::ControlKind::Label:
            return {L"STATIC", SS_LEFT, 0};
        case ui::ControlKind::TextBox:
            return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case ui::ControlKind::CommandButton:
            return {L"BUTTON", BS_PUSHBUTTON, 0};
    }
    return {L"STATIC", 0, 0};
}

}  // namespace

FrmRW::FrmRW(ui::Edition edition, ReaderLibrary& library)
    : edition_(edition),
      library_(library),
      options_(LoadOptions()),
      registerChoice_(LoadRegisterChoice()),
      register_(std::make_unique<ui::ReplaceableRegister>(OpenChosenRegister())),
      driver_(
          edition, library,
          [this] {
              // A window that is gone refuses the message, which is what should happen.
              PostMessageW(notifyWindow_.load(), kOperationDone, 0, 0);
          },
          [this](const WriteIntent& intent, const EarlierWrite& earlier) {
              RewriteRequest request{intent, earlier, false};
              HWND window = notifyWindow_.load();
              if (window) SendMessageW(window, kAskRewrite, 0, reinterpret_cast<LPARAM>(&request));
              return request.answer;
          }),
      registerWork_(kRegisterWorkDone) {
    options_.site = LoadSite();
}

FrmRW::~FrmRW() {
    if (window_) DestroyWindow(window_);
    // Before the register and the driver go: the worker holds a connection of theirs.
    registerWork_.WaitServing();
    for (auto& [key, font] : fonts_) DeleteObject(font);
}

bool FrmRW::Create(HINSTANCE instance, int show) {
    RegisterClasses(instance, &FrmRW::WindowProc);
    window_ = CreateWindowExW(kWindowExStyle, kWindowClass,
                              FromUtf8(ui::WindowTitle(options_.site)).c_str(), kWindowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (!window_) return false;
    notifyWindow_ = window_;
    AddToSystemMenu(window_, edition_, options_);
    const UINT dpi = DpiOf(window_);
    const RECT outer = WindowRectForClient(TwipsToPixels(ui::kClientWidthTwips, dpi),
                                           TwipsToPixels(ui::kClientHeightTwips, dpi), kWindowStyle,
                                           kWindowExStyle, dpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls(instance, dpi);
    ShowWindow(window_, show);
    UpdateWindow(window_);
    SetFocus(Control(ui::TabOrder().front()->name));
    return true;
}

// Each control is made in its place and given its font before the window is shown: moving
// and restyling it afterwards would cost Windows a second round of messages per control.
void FrmRW::CreateControls(HINSTANCE instance, UINT dpi) {
    const ui::ControlRow* previous = nullptr;
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        const ControlClass type = ClassFor(row.kind);
        // Each run of option buttons within a frame is one group; everything else its own.
        const bool continuesGroup = row.kind == ui::ControlKind::OptionButton && previous &&
                                    previous->kind == ui::ControlKind::OptionButton &&
                                    previous->container == row.container;
        DWORD style = WS_CHILD | WS_VISIBLE | type.style | (continuesGroup ? 0 : WS_GROUP);
        if (row.TakesFocus()) style |= WS_TABSTOP;
        HWND parent = row.container.empty() ? window_ : Control(row.container);
        const ui::TwipsRect r = row.Rect(edition_);
        HWND control = CreateWindowExW(
            type.exStyle, type.name, FromUtf8(row.Caption(edition_)).c_str(), style,
            TwipsToPixels(r.left, dpi), TwipsToPixels(r.top, dpi), TwipsToPixels(r.width, dpi),
            TwipsToPixels(r.height, dpi), parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(ui::ControlId(row))), instance, nullptr);
        if (row.kind == ui::ControlKind::TextBox) {
            SendMessageW(control, EM_SETLIMITTEXT, ui::kTextBoxMaxLength, 0);
        }
        if (row.initiallyOn) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        controls_.emplace(std::string(row.name), control);
        ApplyFont(row, control, dpi, FALSE);
        previous = &row;
    }
    PlaceLabelsBeforeTheirTextBoxes(*this);
    KeepLabelsOffTextBoxes(*this, labelClips_);
}

HFONT FrmRW::FontFor(const ui::ControlRow& row, UINT dpi) {
    const std::wstring face = FaceFor(FromUtf8(row.Caption(edition_)));
    const int height = FontHeight(row.font.points, dpi);
    const std::wstring key = face + L"|" + std::to_wstring(height) + (row.font.bold ? L"|b" : L"");
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return found->second;
    HFONT font = CreateFontW(height, 0, 0, 0, row.font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str());
    fonts_.emplace(key, font);
    return font;
}

void FrmRW::ApplyFont(const ui::ControlRow& row, HWND control, UINT dpi, BOOL redraw) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(row, dpi)), redraw);
    if (row.kind == ui::ControlKind::TextBox) {
        // Narrow margins, so that "000" in bold fits the narrow fields as laid out.
        const int margin = MulDiv(1, static_cast<int>(dpi), 96);
        SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                     MAKELPARAM(margin, margin));
    }
}

void FrmRW::Layout(UINT dpi) {
    auto oldFonts = std::move(fonts_);
    fonts_.clear();
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        const ui::TwipsRect r = row.Rect(edition_);
        HWND control = Control(row.name);
        SetWindowPos(control, nullptr, TwipsToPixels(r.left, dpi), TwipsToPixels(r.top, dpi),
                     TwipsToPixels(r.width, dpi), TwipsToPixels(r.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyFont(row, control, dpi, TRUE);
    }
    for (auto& [key, font] : oldFonts) DeleteObject(font);
    KeepLabelsOffTextBoxes(*this, labelClips_);
    InvalidateRect(window_, nullptr, TRUE);
}

HWND FrmRW::Control(std::string_view name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

std::string FrmRW::Text(TextBox box) const {
    HWND edit = Control(ui::ControlName(box));
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
    return ToUtf8(text);
}

void FrmRW::SetText(TextBox box, std::string_view text) {
    SetWindowTextW(Control(ui::ControlName(box)), FromUtf8(text).c_str());
}

bool FrmRW::Value(Toggle toggle) const {
    return SendMessageW(Control(ui::ControlName(toggle)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool FrmRW::ConfirmRewrite(const WriteIntent& intent, const EarlierWrite& earlier) {
    const std::wstring text = FromUtf8(ui::RewriteQuestion(intent, earlier, edition_));
    return MessageBoxW(window_, text.c_str(), FromUtf8(ui::kWindowCaption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void FrmRW::Inform(const std::string& text, UINT icon) {
    HWND focus = GetFocus();
    MessageBoxW(window_, FromUtf8(text).c_str(), FromUtf8(ui::kWindowCaption).c_str(),
                MB_OK | icon);
    if (focus) SetFocus(focus);
}

bool FrmRW::OnSystemCommand(WPARAM command) {
    const ui::OptionItemRow* row = ui::FindOptionBySystemMenuId(static_cast<unsigned>(command));
    if (!row) return false;
    if (row->checkable) {
        const bool on = !options_.Get(row->item);
        options_.Set(row->item, on);
        SaveOption(*row, on);
        CheckInSystemMenu(window_, *row, on);
    } else if (row->item == ui::OptionItem::Site) {
        AskSite();
    } else if (row->item == ui::OptionItem::Register) {
        AskRegister();
    } else if (row->item == ui::OptionItem::ExportRegister) {
        ExportRegister();
    } else if (row->item == ui::OptionItem::About) {
        ShowAbout();
    } else if (row->item == ui::OptionItem::SeriesJob) {
        OpenSeriesJob();
    }
    return true;
}

void FrmRW::ExportRegister() {
    if (registerWork_.Busy()) return;
    const auto file = AskExportFile(window_, edition_);
    if (!file || !window_) return;
    const ui::Edition edition = edition_;
    RunRegisterWork([this, path = *file, edition](vorn::Register& source) -> std::function<void()> {
        try {
            const std::int64_t records = vorn::ExportRegister(source, path);
            std::string done =
                ui::ExportDoneMessage(records, ToUtf8(path), source.Where(), edition);
            return [this, done] { Inform(done, MB_ICONINFORMATION); };
        } catch (const std::exception& error) {
            std::string failed = ui::ExportFailedMessage(error, edition);
            return [this, failed] { Inform(failed, MB_ICONERROR); };
        }
    });
}

// A connection of its own: the writes' connection belongs to the reader thread. The window
// keeps its messages going meanwhile, with the wait cursor.
void FrmRW::RunRegisterWork(std::function<std::function<void()>(vorn::Register& connection)> work) {
    if (registerWork_.Busy()) return;
    std::shared_ptr<vorn::Register> connection = register_->OpenAnother();
    registerWork_.Start(notifyWindow_,
                        [connection, work = std::move(work)] { return work(*connection); });
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void FrmRW::OpenSeriesJob() {
    if (!series_)
        series_ = std::make_unique<SeriesWindow>(edition_, static_cast<SeriesHost&>(*this));
    series_->Open();
}

// The job starts from what the window shows: its view, version byte, the number in the view in
// use, tag type and lock, and the window's site.
ui::SeriesTexts FrmRW::SeriesTextsNow() const {
    ui::SeriesTexts texts;
    texts.view = Value(Toggle::optIDWG34) ? View::WG34 : View::WG26;
    texts.version = Text(TextBox::txtIDB4);
    texts.facility = Text(TextBox::txtIDB2);
    texts.first = Text(texts.view == View::WG34 ? TextBox::txtIDB3B0 : TextBox::txtIDB1B0);
    texts.count = "";
    texts.tagType = Value(Toggle::optIDEM4305) ? TagType::EM4305 : TagType::T5577;
    texts.locked = Value(Toggle::chkIDLOCK);
    texts.verify = true;
    texts.site = options_.site;
    return texts;
}

void FrmRW::SeriesRunning(bool running) {
    ShowBusy(running, false);
    if (!running) ReopenRegisterWhenIdle();
    if (!running && closeWhenDone_) DestroyWindow(window_);
}

void FrmRW::ShowAbout() {
    ui::AboutFacts facts = ui::GatherAboutFacts(library_, *register_, options_.keepRegister);
    facts.site = options_.site;
    const ui::Edition edition = edition_;
    RunRegisterWork(
        [this, facts, edition](vorn::Register& counted) mutable -> std::function<void()> {
            try {
                ui::CountRecords(facts, counted, edition);
            } catch (const std::exception& error) {
                facts.registerProblem = error.what();
            }
            std::string text = ui::AboutText(facts, edition);
            return [this, text] { Inform(text, MB_ICONINFORMATION); };
        });
}

void FrmRW::AskSite() {
    HWND focus = GetFocus();
    const auto typed = AskSiteName(window_, edition_, options_.site);
    if (!window_) return;  // closed meanwhile
    if (focus) SetFocus(focus);
    if (!typed) return;
    const ui::SiteNameCheck check = ui::CheckSiteName(*typed);
    if (!check.Accepted()) {
        Inform(ui::SiteNameRefusal(check, options_.site, edition_), MB_ICONERROR);
        return;
    }
    options_.site = check.name;
    SaveSite(options_.site);
    SetWindowTextW(window_, FromUtf8(ui::WindowTitle(options_.site)).c_str());
}

std::unique_ptr<vorn::Register> FrmRW::OpenChosenRegister() {
    RegisterHooks hooks = ui::RegisterSettings();
    hooks.askPassword = [this](const std::string& where) { return AskPasswordFor(where); };
    return OpenRegister(ui::ChosenLocation(registerChoice_),
                        ui::ChosenWriter(registerChoice_, edition_), std::move(hooks));
}

void FrmRW::AskRegister() {
    HWND focus = GetFocus();
    const std::optional<std::string> variable = ui::RegisterVariableNote(edition_);
    const auto answer = AskRegisterChoice(window_, edition_, registerChoice_, variable);
    if (!window_) return;  // closed meanwhile
    if (focus) SetFocus(focus);
    if (!answer) return;
    ui::RegisterChoiceCheck check =
        ui::CheckRegisterChoice(answer->onServer, answer->server, answer->desk,
                                variable.has_value(), registerChoice_, edition_);
    if (!check.Accepted()) {
        Inform(*check.refusal, MB_ICONERROR);
        return;
    }
    registerChoice_ = std::move(check.choice);
    SaveRegisterChoice(registerChoice_);
    reopenRegister_ = true;
    ReopenRegisterWhenIdle();
}

// The reader thread may be inside the register during an operation or a job: the register is
// replaced only once it is done.
void FrmRW::ReopenRegisterWhenIdle() {
    if (!reopenRegister_ || driver_.Busy()) return;
    reopenRegister_ = false;
    register_->Replace(OpenChosenRegister());
}

// Sent, so that the reader thread or the About box's or the export's thread waits; the window's
// end serves it while it waits for them.
std::optional<std::string> FrmRW::AskPasswordFor(const std::string& where) {
    PasswordRequest request{where, std::nullopt};
    HWND window = notifyWindow_.load();
    if (window) SendMessageW(window, kAskPassword, 0, reinterpret_cast<LPARAM>(&request));
    return request.password;
}

void FrmRW::Run(ui::OperationKind kind) {
    const std::chrono::milliseconds doubleClick(GetDoubleClickTime());
    if (!driver_.Start(kind, *this, ui::OperationDriver::Clock::now(), doubleClick,
                       options_.ForWrite(*register_))) {
        return;
    }
    ShowBusy(true);
}

void FrmRW::Finish() {
    const auto message = driver_.Complete(*this);
    ShowBusy(false);
    ReopenRegisterWhenIdle();
    if (message) Inform(*message, MB_ICONERROR);
    if (closeWhenDone_) DestroyWindow(window_);
}

// Every control that takes input is disabled while the reader works, so that nothing typed or
// clicked meanwhile is queued into another operation. The focus waits on the window itself,
// unless the reader works for the job window, which keeps the focus.
void FrmRW::ShowBusy(bool busy, bool moveFocus) {
    if (busy && moveFocus) {
        focusBeforeBusy_ = GetFocus();
        SetFocus(window_);
    }
    for (const ui::ControlRow& row : ui::FrmRWControls()) {
        if (row.TakesFocus()) EnableWindow(Control(row.name), !busy);
    }
    if (!moveFocus) return;
    if (busy) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    } else {
        if (focusBeforeBusy_ && IsChild(window_, focusBeforeBusy_)) SetFocus(focusBeforeBusy_);
        POINT cursor;  // a mouse move makes the control under the cursor set its own again
        if (GetCursorPos(&cursor)) SetCursorPos(cursor.x, cursor.y);
    }
}

LRESULT CALLBACK FrmRW::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<FrmRW*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FrmRW*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->Handle(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT FrmRW::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                const int id = LOWORD(wParam);
                if (id == ui::ControlId(ui::FindControl("cmdIDRead"))) Run(ui::OperationKind::Read);
                if (id == ui::ControlId(ui::FindControl("cmdIDWrite"))) {
                    Run(ui::OperationKind::Write);
                }
            }
            return 0;
        case kOperationDone:
            Finish();
            return 0;
        case kAskRewrite: {
            auto* request = reinterpret_cast<RewriteRequest*>(lParam);
            request->answer = ConfirmRewrite(request->intent, request->earlier);
            return 0;
        }
        case kRegisterWorkDone: {
            const std::function<void()> show = registerWork_.Done();
            POINT cursor;  // the control under the cursor sets its own again
            if (GetCursorPos(&cursor)) SetCursorPos(cursor.x, cursor.y);
            if (show) show();
            return 0;
        }
        case kAskPassword: {
            auto* request = reinterpret_cast<PasswordRequest*>(lParam);
            HWND focus = GetFocus();
            request->password = AskPassword(window_, edition_, request->where);
            if (focus && window_) SetFocus(focus);
            return 0;
        }
        case WM_SYSCOMMAND:
            if (OnSystemCommand(wParam)) return 0;
            return DefWindowProcW(window_, message, wParam, lParam);
        case WM_SETCURSOR:
            if (driver_.Busy() || registerWork_.Busy()) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            return DefWindowProcW(window_, message, wParam, lParam);
        case WM_CLOSE:
            // Closing waits for the reader call that runs: the tag and the number must end in a
            // known state.
            if (driver_.Busy()) {
                closeWhenDone_ = true;
                // A series job stops between reader calls, kept to be continued.
                if (series_ && series_->Running()) series_->StopForClose();
                return 0;
            }
            return DefWindowProcW(window_, message, wParam, lParam);
        case WM_ACTIVATE:
            // Not a dialog: keep the focused control across deactivation ourselves.
            if (LOWORD(wParam) == WA_INACTIVE) {
                focusBeforeDeactivation_ = GetFocus();
            } else if (focusBeforeDeactivation_ && IsChild(window_, focusBeforeDeactivation_)) {
                SetFocus(focusBeforeDeactivation_);
            }
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(HIWORD(wParam));
            return 0;
        }
        case WM_DESTROY:
            window_ = nullptr;
            notifyWindow_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

}  // namespace vorn::win32
