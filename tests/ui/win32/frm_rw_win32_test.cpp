// Drives the real VORN program under test (either edition, set by VORN_EDITION) with the
// stand-in reader library beside it, from outside, through Win32 messages.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "frm_rw_layout.h"
#include "frm_rw_win32.h"
#include "mf1_binding.h"
#include "options_menu.h"
#include "register_choice.h"
#include "register_dialog.h"
#include "silent_listener.h"
#include "site_dialog.h"
#include "test_environment.h"
#include "utf.h"
#include "vorn_process.h"
#include "window_options.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using ui::Edition;

Edition TestedEdition() {
    const char* edition = std::getenv("VORN_EDITION");
    return edition && std::string(edition) == "chinese" ? Edition::Chinese : Edition::English;
}

UINT TestedDpi() {
    const char* dpi = std::getenv("VORN_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : 96;
}

fs::path BuiltProgram() {
    return HostPath(TestedEdition() == Edition::Chinese ? VORN_V2_PROGRAM : VORN_PROGRAM);
}

// Runs the programs at VORN_DPI by setting the screen's DPI of the Wine prefix (as the Display
// settings would on Windows) for the length of the test program.
class DpiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!std::getenv("VORN_DPI")) return;
        DWORD size = sizeof previous_;
        hadPrevious_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD,
                                    nullptr, &previous_, &size) == ERROR_SUCCESS;
        const DWORD dpi = TestedDpi();
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
    void TearDown() override {
        if (!std::getenv("VORN_DPI")) return;
        if (hadPrevious_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &previous_,
                            sizeof previous_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
        }
    }

  private:
    static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
    DWORD previous_ = 0;
    bool hadPrevious_ = false;
};
[[maybe_unused]] ::testing::Environment* const kDpiEnvironment =
    ::testing::AddGlobalTestEnvironment(new DpiEnvironment);

int Px(int twips) { return ui::TwipsToPixels(twips, static_cast<int>(TestedDpi())); }

bool En() { return TestedEdition() == Edition::English; }

class Win32Window : public ::testing::Test {
  protected:
    TempFolder folder_;
    StandinFixture standin_;
    fs::path program_;

    void SetUp() override {
        program_ = folder_.path() / BuiltProgram().filename();
        fs::copy_file(BuiltProgram(), program_);
        fs::copy_file(HostPath(VORN_STANDIN), folder_.path() / "MF1.dll");
        // A register and options of this test's own, never the user's.
        SetEnv("VORN_REGISTER", RegisterFile().string());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
    }
    void TearDown() override {
        UnsetEnv("VORN_REGISTER");
        UnsetEnv("MF1_STANDIN_WRITE_FAULT");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
    }
    fs::path RegisterFile() const { return folder_.path() / "data" / "register.sqlite3"; }

    std::unique_ptr<VornProcess> Start() {
        return std::make_unique<VornProcess>(program_, folder_.path());
    }

    // The six record bytes of every MF_Write so far, as "00 0A 12 34 56 78".
    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const std::string& line : standin_.Journal()) {
            if (line.rfind("MF_Write ", 0) != 0) continue;
            const std::size_t at = line.find(" snr ") + 5;
            records.push_back(line.substr(at, 17));
        }
        return records;
    }
    int Count(const std::string& function) const {
        int count = 0;
        for (const std::string& line : standin_.Journal())
            count += line.rfind(function + " ", 0) == 0;
        return count;
    }
    static std::vector<std::string> Fields(const VornProcess& vorn) {
        return {vorn.Text("txtIDB4"), vorn.Text("txtIDB3B0"), vorn.Text("txtIDB2"),
                vorn.Text("txtIDB1B0")};
    }
};

TEST_F(Win32Window, IsLaidOutAsTheTable) {
    auto vorn = Start();
    const HWND window = vorn->window();
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(ToUtf8(title), "VORN V2");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, Px(4680));
    EXPECT_EQ(client.bottom, Px(5760));

    for (const auto& row : ui::FrmRWControls()) {
        SCOPED_TRACE(std::string(row.name));
        HWND control = vorn->Find(row.name);
        const HWND expectedParent = row.container.empty() ? window : vorn->Find(row.container);
        EXPECT_EQ(GetParent(control), expectedParent);
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, expectedParent, reinterpret_cast<POINT*>(&r), 2);
        const ui::TwipsRect t = row.Rect(TestedEdition());
        EXPECT_EQ(r.left, Px(t.left));
        EXPECT_EQ(r.top, Px(t.top));
        EXPECT_EQ(r.right - r.left, Px(t.width));
        EXPECT_EQ(r.bottom - r.top, Px(t.height));
        EXPECT_EQ(vorn->Text(row.name), row.Caption(TestedEdition()));
        if (row.kind == ui::ControlKind::OptionButton || row.kind == ui::ControlKind::CheckBox) {
            EXPECT_EQ(vorn->Checked(row.name), row.initiallyOn);
        }
    }
}

// Windows' accessibility names a text box by the label right before it among its siblings.
// Labels take no focus, so the dialog keys walk the same controls as before (tested below).
TEST_F(Win32Window, EachTextBoxComesRightAfterTheLabelThatNamesIt) {
    auto vorn = Start();
    const struct {
        const char* box;
        const char* english;
        const char* chinese;
    } cases[] = {
        {"txtIDB4", "Version or Customer ID", "版本或客户号"},
        {"txtIDB3B0", "0~4294967295", "0~4294967295"},
        {"txtIDB2", "0~255", "0~255"},
        {"txtIDB1B0", "0~65535", "0~65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        const HWND label = GetWindow(vorn->Find(c.box), GW_HWNDPREV);
        ASSERT_TRUE(label);
        wchar_t className[16] = {};
        GetClassNameW(label, className, 16);
        EXPECT_EQ(std::wstring(className), L"Static");
        wchar_t text[64] = {};
        GetWindowTextW(label, text, 64);
        EXPECT_EQ(ToUtf8(text), En() ? c.english : c.chinese);
        EXPECT_EQ(GetWindowLongW(label, GWL_STYLE) & WS_TABSTOP, 0);
    }
}

// What the screen shows of a window, as the user sees it.
class ScreenShot {
  public:
    explicit ScreenShot(HWND window) {
        GetWindowRect(window, &rect_);
        width_ = rect_.right - rect_.left;
        const int height = rect_.bottom - rect_.top;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width_, height, screen, rect_.left, rect_.top, SRCCOPY);
        GdiFlush();
        const auto* first = static_cast<const DWORD*>(bits);
        pixels_.assign(first, first + width_ * height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    // The colour at a point on the screen, as 0xRRGGBB.
    DWORD At(int x, int y) const {
        return pixels_[static_cast<std::size_t>((y - rect_.top) * width_ + x - rect_.left)] &
               0xFFFFFF;
    }

  private:
    RECT rect_{};
    int width_ = 0;
    std::vector<DWORD> pixels_;
};

// The range labels sit right above their text boxes and overlap them by a pixel or two: the
// boxes' borders show whole all the same, also when only the labels repaint.
TEST_F(Win32Window, LabelsLeaveTheTextBoxBordersWhole) {
    auto vorn = Start();
    auto expectBordersWhole = [&] {
        vorn->WaitForPainting();
        const ScreenShot shot(vorn->window());
        for (const auto& row : ui::FrmRWControls()) {
            if (row.kind != ui::ControlKind::TextBox) continue;
            SCOPED_TRACE(std::string(row.name));
            RECT box;
            GetWindowRect(vorn->Find(row.name), &box);
            const int middle = (box.top + box.bottom) / 2;
            // A box's frame, sunken or a flat line, draws its two top rows in the colours of
            // its two left columns.
            for (int i = 0; i < 2; ++i) {
                const DWORD edge = shot.At(box.left + i, middle);
                ASSERT_NE(edge, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF) << "no border at all";
                std::vector<int> wrong;  // columns, from the box's left
                for (int x = box.left + 2; x < box.right - 2; ++x) {
                    if (shot.At(x, box.top + i) != edge) wrong.push_back(x - box.left);
                }
                EXPECT_EQ(wrong, std::vector<int>{}) << "row " << i << " unlike the left edge";
            }
        }
    };
    {
        SCOPED_TRACE("as opened");
        expectBordersWhole();
    }
    for (const auto& row : ui::FrmRWControls()) {
        if (row.kind == ui::ControlKind::Label) InvalidateRect(vorn->Find(row.name), nullptr, TRUE);
    }
    SCOPED_TRACE("after only the labels repainted");
    expectBordersWhole();
}

TEST_F(Win32Window, FocusStartsOnLockAndFollowsTheTabIndex) {
    auto vorn = Start();
    // A key goes through the X server before it reaches the window: wait until the focus has
    // moved, however long a busy machine takes, rather than a fixed time.
    const auto press = [&](WORD key, bool shift = false) {
        const std::string before = vorn->FocusName();
        vorn->Key(key, shift);
        for (int i = 0; i < 500 && vorn->FocusName() == before; ++i) Sleep(20);
    };
    const std::vector<std::string> expected = {
        "chkIDLOCK", "chkIDADD1", "optIDEM4305", "optIDT5577", "optIDWG26",  "optIDWG34",
        "txtIDB1B0", "txtIDB2",   "txtIDB3B0",   "txtIDB4",    "cmdIDWrite", "cmdIDRead"};
    // The dialog keys walk the controls in z-order, frame by frame: that is the tab order.
    // (Windows keeps the tab stop of a pair of option buttons on the selected one.)
    std::vector<std::string> zOrder;
    for (HWND frame = GetWindow(vorn->window(), GW_CHILD); frame;
         frame = GetWindow(frame, GW_HWNDNEXT)) {
        for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            for (const auto& row : ui::FrmRWControls()) {
                if (row.TakesFocus() && vorn->Find(row.name) == c) zOrder.emplace_back(row.name);
            }
        }
    }
    EXPECT_EQ(zOrder, expected);

    // Tab stops once in each pair of option buttons, at the selected one, as dialogs do.
    std::vector<std::string> stops = expected;
    std::erase(stops, "optIDEM4305");
    std::erase(stops, "optIDWG26");
    std::vector<std::string> visited{vorn->FocusName()};
    for (std::size_t i = 1; i < stops.size(); ++i) {
        press(VK_TAB);
        visited.push_back(vorn->FocusName());
    }
    EXPECT_EQ(visited, stops);
    press(VK_TAB);
    EXPECT_EQ(vorn->FocusName(), "chkIDLOCK");
    press(VK_TAB, true);
    EXPECT_EQ(vorn->FocusName(), "cmdIDRead");
    press(VK_TAB, true);
    EXPECT_EQ(vorn->FocusName(), "cmdIDWrite");
    // Arrow keys move within a pair of option buttons and select, as in any dialog.
    for (int i = 0; i < 4; ++i) press(VK_TAB);  // cmdIDRead, chkIDLOCK, chkIDADD1, optIDT5577
    ASSERT_EQ(vorn->FocusName(), "optIDT5577");
    press(VK_UP);
    EXPECT_EQ(vorn->FocusName(), "optIDEM4305");
    EXPECT_TRUE(vorn->Checked("optIDEM4305"));
    EXPECT_FALSE(vorn->Checked("optIDT5577"));
    press(VK_DOWN);
    EXPECT_EQ(vorn->FocusName(), "optIDT5577");
    EXPECT_TRUE(vorn->Checked("optIDT5577"));
    EXPECT_TRUE(vorn->Checked("optIDWG34")) << "the other pair is not touched";
}

TEST_F(Win32Window, OptionButtonsAreExclusiveWithinTheirFrame) {
    auto vorn = Start();
    vorn->Click("optIDEM4305");
    EXPECT_TRUE(vorn->Checked("optIDEM4305"));
    EXPECT_FALSE(vorn->Checked("optIDT5577"));
    EXPECT_TRUE(vorn->Checked("optIDWG34"));
    vorn->Click("optIDWG26");
    EXPECT_FALSE(vorn->Checked("optIDWG34"));
    EXPECT_TRUE(vorn->Checked("optIDEM4305"));
    vorn->Click("optIDT5577");
    EXPECT_FALSE(vorn->Checked("optIDEM4305"));
    EXPECT_TRUE(vorn->Checked("optIDWG26"));
}

TEST_F(Win32Window, ReadFillsAllFourFieldsOrKeepsThemWithoutATag) {
    auto vorn = Start();
    standin_.PutTag("card 0A 12 34 56 78 unlocked");
    vorn->Type("txtIDB3B0", "typed");
    vorn->Operate("cmdIDRead");
    EXPECT_EQ(Fields(*vorn), (std::vector<std::string>{"010", "0305419896", "052", "22136"}));
    EXPECT_EQ(Count("ControlBuzzer"), 1);
    EXPECT_FALSE(vorn->MessageText());
    // A mistaken Read in the middle of a series keeps the series number.
    vorn->Type("txtIDB3B0", "0000001234");
    standin_.PutTag("none");
    vorn->Operate("cmdIDRead");
    const auto message = vorn->MessageText();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find(En() ? "No tag was read" : "没有读到卡"), std::string::npos)
        << *message;
    vorn->CloseMessageBox();
    EXPECT_EQ(Fields(*vorn), (std::vector<std::string>{"010", "0000001234", "052", "22136"}));
    EXPECT_EQ(Count("MF_Getsnr"), 2);
    EXPECT_EQ(Count("ControlBuzzer"), 1);
}

TEST_F(Win32Window, WritesTheRecordFromTheWindow) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    auto vorn = Start();
    vorn->Operate("cmdIDWrite");  // right after start, nothing changed
    EXPECT_EQ(Records(), std::vector<std::string>{"00 00 00 00 00 01"});

    struct Choices {
        bool lock, em4305, wg26, add1;
    };
    const struct {
        const char* tag;
        Choices choose;
        std::vector<std::string> typed;    // txtIDB4, txtIDB3B0, txtIDB2, txtIDB1B0
        std::vector<std::string> records;  // of two clicks
        std::vector<std::string> fields;   // after them
    } cases[] = {
        {"T5577 00 00 00 00 00 unlocked",
         {false, false, false, false},
         {"10", "0305419896", "000", "00001"},
         {"00 0A 12 34 56 78", "00 0A 12 34 56 78"},
         {"10", "0305419896", "000", "00001"}},
        {"EM4305 00 00 00 00 00 unlocked",
         {false, true, true, false},
         {"1", "junk", "052", "22136"},
         {"02 01 00 34 56 78", "02 01 00 34 56 78"},
         {"1", "junk", "052", "22136"}},
        {"T5577 00 00 00 00 00 unlocked",
         {false, false, false, true},
         {"000", "4294967295", "000", "00001"},
         {"00 00 FF FF FF FF", "00 00 00 00 00 01"},
         {"000", "0000000002", "000", "00001"}},
        {"T5577 00 00 00 00 00 unlocked",
         {false, false, true, true},
         {"000", "1", "007", "65535"},
         {"00 00 00 07 FF FF", "00 00 00 07 00 01"},
         {"000", "1", "007", "00002"}},
        {"EM4305 00 00 00 00 00 unlocked",
         {true, true, false, true},
         {"255", "0000000001", "000", "0"},
         {"03 FF 00 00 00 01"},  // the tag is locked after the first write
         {"255", "0000000002", "000", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed[1]);
        standin_.PutTag(c.tag);
        fs::remove(standin_.journal());
        if (vorn->Checked("chkIDLOCK") != c.choose.lock) vorn->Click("chkIDLOCK");
        if (vorn->Checked("chkIDADD1") != c.choose.add1) vorn->Click("chkIDADD1");
        vorn->Click(c.choose.em4305 ? "optIDEM4305" : "optIDT5577");
        vorn->Click(c.choose.wg26 ? "optIDWG26" : "optIDWG34");
        const char* names[] = {"txtIDB4", "txtIDB3B0", "txtIDB2", "txtIDB1B0"};
        for (int i = 0; i < 4; ++i) vorn->Type(names[i], c.typed[i]);
        vorn->Operate("cmdIDWrite");
        if (c.records.size() == 2) {
            vorn->Operate("cmdIDWrite");
        }
        EXPECT_EQ(Records(), c.records);
        EXPECT_EQ(Count("ControlBuzzer"), static_cast<int>(c.records.size()));
        EXPECT_EQ(Fields(*vorn), c.fields);
        EXPECT_FALSE(vorn->MessageText());
    }
    EXPECT_EQ(standin_.Tag(), "EM4305 FF 00 00 00 01 locked");
}

TEST_F(Win32Window, FieldThatIsNotAWholeNumberInRangeShowsItsMessageAndSendsNothing) {
    auto vorn = Start();
    vorn->Click("chkIDADD1");
    const struct {
        bool wg26;
        const char* field;
        const char* text;
        const char* english;
        const char* chinese;
        const char* shown = nullptr;  // how the message quotes the text, when not as it is
    } cases[] = {
        {false, "txtIDB4", "256", "Version or Customer ID", "版本或客户号"},
        {false, "txtIDB3B0", "4294967296", "WG34 number", "前十位号"},
        {true, "txtIDB2", "300", "first WG26 field", "后八位号的前三位"},
        {true, "txtIDB1B0", "65536", "from 0 to 65535", "0 至 65535"},
        {false, "txtIDB4", "254.5", "from 0 to 255", "0 至 255"},
        {false, "txtIDB3B0", "1.5", "WG34 number", "前十位号"},
        {false, "txtIDB3B0", "abc", "WG34 number", "前十位号"},
        {false, "txtIDB3B0", "0x10", "WG34 number", "前十位号"},
        {false, "txtIDB3B0", "12 345", "WG34 number", "前十位号"},
        {false, "txtIDB3B0", "\u200E42", "WG34 number", "前十位号", "<U+200E>42"},
        {true, "txtIDB1B0", "1,000", "second WG26 field", "后八位号的后五位"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        vorn->Click(c.wg26 ? "optIDWG26" : "optIDWG34");
        vorn->Type(c.field, c.text);
        const auto before = Fields(*vorn);
        vorn->Operate("cmdIDWrite");
        const auto message = vorn->MessageText();
        ASSERT_TRUE(message);
        EXPECT_NE(message->find("VORN V2|"), std::string::npos) << *message;
        EXPECT_NE(message->find(En() ? c.english : c.chinese), std::string::npos) << *message;
        EXPECT_NE(message->find(c.shown ? c.shown : c.text), std::string::npos) << *message;
        vorn->CloseMessageBox();
        EXPECT_FALSE(vorn->MessageText());
        EXPECT_TRUE(standin_.Journal().empty());
        EXPECT_EQ(Fields(*vorn), before);
        vorn->Type(c.field, "0");
    }
    vorn->Operate("cmdIDWrite");  // the window works as before
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(Win32Window, FailedWriteShowsItsStatusWithoutBuzzerOrAddOne) {
    standin_.PutTag("T5577 00 00 00 00 00 locked");
    auto vorn = Start();
    vorn->Click("chkIDADD1");
    vorn->Operate("cmdIDWrite");
    const auto message = vorn->MessageText();
    ASSERT_TRUE(message);
    EXPECT_NE(
        message->find(En() ? "failed: the reader reported status 3" : "写卡失败：读卡器返回状态 3"),
        std::string::npos)
        << *message;
    vorn->CloseMessageBox();
    EXPECT_EQ(Count("MF_Write"), 1);
    EXPECT_EQ(Count("ControlBuzzer"), 0);
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000000001");
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    vorn->Operate("cmdIDWrite");
    EXPECT_EQ(Records(), (std::vector<std::string>{"00 00 00 00 00 01", "00 00 00 00 00 01"}));
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000000002");
}

// With a slow reader: the window stays alive, shows that it is busy and drops what the user
// does meanwhile, so that a double click or an impatient second click writes one tag.
TEST_F(Win32Window, SlowReaderKeepsTheWindowAliveAndWritesOnce) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    SetEnv("MF1_STANDIN_DELAY_MS", "1500");
    auto vorn = Start();
    UnsetEnv("MF1_STANDIN_DELAY_MS");
    vorn->Click("chkIDADD1");
    vorn->DoubleClick("cmdIDWrite");
    ASSERT_TRUE(vorn->Busy());
    for (const auto& row : ui::FrmRWControls()) {
        if (row.TakesFocus()) {
            EXPECT_FALSE(IsWindowEnabled(vorn->Find(row.name))) << row.name;
        }
    }
    // The window's thread is free: it answers at once and paints.
    DWORD_PTR ignored;
    EXPECT_TRUE(SendMessageTimeoutW(vorn->window(), WM_NULL, 0, 0, SMTO_NORMAL, 300, &ignored));
    RedrawWindow(vorn->window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(vorn->Busy());
    vorn->Click("cmdIDWrite");
    vorn->Click("cmdIDRead");
    vorn->Key(VK_SPACE);
    vorn->Key(VK_RETURN);
    vorn->Key('9');
    vorn->WaitUntilIdle();
    EXPECT_EQ(Records(), std::vector<std::string>{"00 00 00 00 00 01"});
    EXPECT_EQ(Count("MF_Getsnr"), 0);
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000000002");
    EXPECT_FALSE(vorn->MessageText());
    for (const auto& row : ui::FrmRWControls()) {
        if (row.TakesFocus()) {
            EXPECT_TRUE(IsWindowEnabled(vorn->Find(row.name))) << row.name;
        }
    }
}

TEST_F(Win32Window, DoubleClickWithAFastReaderWritesOnce) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    auto vorn = Start();
    vorn->Click("chkIDADD1");
    vorn->DoubleClick("cmdIDWrite");
    vorn->WaitUntilIdle();
    EXPECT_EQ(Records(), std::vector<std::string>{"00 00 00 00 00 01"});
    vorn->Operate("cmdIDWrite");  // the next tag, as a person clicks
    EXPECT_EQ(Records(), (std::vector<std::string>{"00 00 00 00 00 01", "00 00 00 00 00 02"}));
}

TEST_F(Win32Window, ClosingDuringAWriteWaitsForIt) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    SetEnv("MF1_STANDIN_DELAY_MS", "800");
    auto vorn = Start();
    UnsetEnv("MF1_STANDIN_DELAY_MS");
    vorn->Click("cmdIDWrite");
    ASSERT_TRUE(vorn->Busy());
    PostMessageW(vorn->window(), WM_CLOSE, 0, 0);
    vorn->Sync();
    EXPECT_TRUE(IsWindow(vorn->window())) << "closed during the write";
    EXPECT_TRUE(vorn->WaitForExit(20000));
    EXPECT_EQ(Records(), std::vector<std::string>{"00 00 00 00 00 01"});
    EXPECT_EQ(Count("ControlBuzzer"), 1);
    EXPECT_EQ(standin_.Tag(), "T5577 00 00 00 00 01 unlocked");
}

TEST_F(Win32Window, TextBoxesHoldAtMost255Characters) {
    auto vorn = Start();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const std::size_t length = 1 << 20;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(wchar_t));
    auto* text = static_cast<wchar_t*>(GlobalLock(memory));
    std::fill(text, text + length, L'7');
    text[length] = 0;
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    HWND edit = vorn->Find("txtIDB3B0");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(vorn->Text("txtIDB3B0"), std::string(255, '7'));
    vorn->Operate("cmdIDWrite");
    const auto message = vorn->MessageText();
    ASSERT_TRUE(message) << "said so at once";
    EXPECT_NE(message->find(En() ? "may have been cut short" : "截断"), std::string::npos)
        << *message;
    vorn->CloseMessageBox();
    EXPECT_TRUE(standin_.Journal().empty());
}

TEST_F(Win32Window, LibraryInTheCurrentFolderIsNotUsedAndOneBesideTheProgramIsPickedUp) {
    TempFolder current;
    fs::rename(folder_.path() / "MF1.dll", current.path() / "MF1.dll");
    auto vorn = std::make_unique<VornProcess>(program_, current.path());
    vorn->Type("txtIDB4", "7");  // the window works without the library
    vorn->Operate("cmdIDRead");
    const auto message = vorn->MessageText();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("MF1.dll"), std::string::npos) << *message;
    vorn->CloseMessageBox();
    EXPECT_EQ(vorn->Text("txtIDB4"), "7");
    EXPECT_TRUE(standin_.Journal().empty());

    fs::copy_file(current.path() / "MF1.dll", folder_.path() / "MF1.dll");
    vorn->Operate("cmdIDRead");
    EXPECT_FALSE(vorn->MessageText());
    EXPECT_EQ(vorn->Text("txtIDB4"), "010");
    EXPECT_EQ(Count("MF_Getsnr"), 1);
}

// A 32-bit MF1.dll beside the 64-bit VORN (or the other way) is there: the message says it is
// of the other kind and which VORN to use instead, never "put it next to this program".
TEST_F(Win32Window, LibraryOfTheOtherKindBesideTheProgramIsNamedAsSuch) {
    fs::copy_file(HostPath(VORN_STANDIN_OTHER_ARCH), folder_.path() / "MF1.dll",
                  fs::copy_options::overwrite_existing);
    const bool wide = sizeof(void*) == 8;
    auto vorn = Start();
    vorn->Operate("cmdIDRead");
    const auto message = vorn->MessageText();
    ASSERT_TRUE(message);
    const std::vector<std::string> says =
        En() ? std::vector<std::string>{wide ? "it is a 32-bit library, and this VORN is a 64-bit"
                                             : "it is a 64-bit library, and this VORN is a 32-bit",
                                        wide ? "x86 zip" : "x64 zip"}
             : std::vector<std::string>{wide ? "它是 32 位的函数库，而本程序是 64 位的"
                                             : "它是 64 位的函数库，而本程序是 32 位的",
                                        wide ? "x86 压缩包" : "x64 压缩包"};
    for (const auto& part : says) EXPECT_NE(message->find(part), std::string::npos) << *message;
    for (const char* part : {"%1", "next to this program", "本程序所在的文件夹"}) {
        EXPECT_EQ(message->find(part), std::string::npos) << *message;
    }
    vorn->CloseMessageBox();
    EXPECT_TRUE(standin_.Journal().empty());
}

TEST(Win32Program, CarriesTheVersionResource) {
    const std::wstring path = BuiltProgram().wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    auto value = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &length);
        return text ? ToUtf8(text) : std::string();
    };
    EXPECT_EQ(value(L"ProductName"), "VORN");
    EXPECT_EQ(value(L"ProductVersion"), "1.00");
}

std::vector<std::string> Functions(const StandinFixture& standin) {
    std::vector<std::string> names;
    for (const std::string& line : standin.Journal())
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

unsigned MenuId(ui::OptionItem item) { return ui::FindOption(item).systemMenuId; }

std::optional<DWORD> StoredOption(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VORN", name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// "Export the register..." from the system menu, the file named in its save dialog; then the
// message that says how it went, unless told not to wait for it.
void ExportTo(VornProcess& vorn, const fs::path& file, bool waitForMessage = true) {
    vorn.SystemCommand(MenuId(ui::OptionItem::ExportRegister));
    HWND dialog = nullptr;
    for (int i = 0; i < 250 && !dialog; ++i) {
        dialog = vorn.DialogWindow();
        if (!dialog) Sleep(20);
    }
    ASSERT_TRUE(dialog) << "no save dialog";
    HWND name = GetDlgItem(dialog, 0x47C);        // cmb13: the file name
    if (!name) name = GetDlgItem(dialog, 0x480);  // edt1 in older dialogs
    ASSERT_TRUE(name);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.wstring().c_str()));
    SendNotifyMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    for (int i = 0; i < 250 && vorn.DialogWindow() == dialog; ++i) Sleep(20);
    if (!waitForMessage) return;
    for (int i = 0; i < 250 && !vorn.DialogWindow(); ++i) Sleep(20);
}

std::vector<std::string> CsvLines(const fs::path& file) {
    std::vector<std::string> lines;
    for (std::string line : ReadLines(file)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A series, a restart, and the same ID once more: the question, No sends nothing; the export
// lists every write.
TEST_F(Win32Window, SeriesRestartAndDuplicate) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    {
        auto vorn = Start();
        vorn->Click("chkIDADD1");
        vorn->Type("txtIDB3B0", "1201");
        for (int i = 0; i < 3; ++i) vorn->Operate("cmdIDWrite");
        EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000001204");
        EXPECT_TRUE(vorn->Questions().empty());
        EXPECT_EQ(Functions(standin_),
                  (std::vector<std::string>{"MF_Write", "ControlBuzzer", "MF_Write",
                                            "ControlBuzzer", "MF_Write", "ControlBuzzer"}));
    }
    fs::remove(standin_.journal());
    auto vorn = Start();
    vorn->Click("chkIDADD1");
    vorn->Type("txtIDB3B0", "1202");
    vorn->answerYes = false;
    vorn->Operate("cmdIDWrite");
    ASSERT_EQ(vorn->Questions().size(), 1u);
    const std::string question = vorn->Questions()[0];
    EXPECT_NE(question.find("000 / 0000001202"), std::string::npos) << question;
    EXPECT_NE(question.find("000 / 000 / 01202"), std::string::npos) << question;
    EXPECT_TRUE(question.ends_with("|No")) << "No is the default answer: " << question;
    EXPECT_TRUE(standin_.Journal().empty());
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "1202");
    EXPECT_FALSE(vorn->MessageText());

    vorn->answerYes = true;
    vorn->Operate("cmdIDWrite");
    EXPECT_EQ(vorn->Questions().size(), 2u);
    EXPECT_EQ(Records(), std::vector<std::string>{"00 00 00 00 04 B2"});
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000001203");

    const fs::path csv = folder_.path() / "export.csv";
    ExportTo(*vorn, csv);
    const auto done = vorn->MessageText();
    ASSERT_TRUE(done);
    EXPECT_NE(done->find(En() ? "Exported 4 records" : "已将 4 条记录导出"), std::string::npos)
        << *done;
    vorn->CloseMessageBox();
    const auto lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "time,site,desk,job,tag_type,locked,view,version,wg34,wg26_facility,wg26_card,id_hex,"
              "outcome");
    const char* numbers[] = {"0000001201", "0000001202", "0000001203", "0000001202"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(lines[i + 1].find(std::string(",T5577,no,WG34,000,") + numbers[i] + ","),
                  std::string::npos)
            << lines[i + 1];
        EXPECT_TRUE(lines[i + 1].ends_with(",written")) << lines[i + 1];
    }
}

TEST_F(Win32Window, ReadBackFindsAWriteThatDidNotTake) {
    standin_.PutTag("T5577 00 00 00 00 07 unlocked");
    {
        SetEnv("MF1_STANDIN_WRITE_FAULT", "1");  // the stand-in runs in VORN's process
        auto vorn = Start();
        vorn->SystemCommand(MenuId(ui::OptionItem::VerifyEachWrite));
        vorn->Click("chkIDADD1");
        vorn->Operate("cmdIDWrite");
        EXPECT_EQ(Functions(standin_), (std::vector<std::string>{"MF_Write", "MF_Getsnr"}));
        EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000000001");
        const auto message = vorn->MessageText();
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(En() ? "not verified" : "校验失败"), std::string::npos) << *message;
        EXPECT_NE(message->find("000 / 0000000007"), std::string::npos) << *message;
        vorn->CloseMessageBox();
        UnsetEnv("MF1_STANDIN_WRITE_FAULT");
    }
    auto vorn = Start();  // the read-back stays on
    vorn->Operate("cmdIDWrite");
    EXPECT_TRUE(vorn->Questions().empty()) << "the first write never reached the tag";
    EXPECT_EQ(Functions(standin_), (std::vector<std::string>{"MF_Write", "MF_Getsnr", "MF_Write",
                                                             "MF_Getsnr", "ControlBuzzer"}));
    EXPECT_EQ(standin_.Tag(), "T5577 00 00 00 00 01 unlocked");
    EXPECT_FALSE(vorn->MessageText());
}

TEST_F(Win32Window, SystemMenuHoldsTheOptionsRememberedAfterARestart) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    {
        auto vorn = Start();
        EXPECT_EQ(StoredOption(L"VerifyEachWrite"), std::nullopt);
        vorn->SystemCommand(MenuId(ui::OptionItem::VerifyEachWrite));
        vorn->SystemCommand(MenuId(ui::OptionItem::KeepRegister));
        EXPECT_EQ(StoredOption(L"VerifyEachWrite"), 1u);
        EXPECT_EQ(StoredOption(L"KeepRegister"), 0u);
    }
    auto vorn = Start();
    vorn->Operate("cmdIDWrite");
    vorn->Operate("cmdIDWrite");
    EXPECT_EQ(Functions(standin_),
              (std::vector<std::string>{"MF_Write", "MF_Getsnr", "ControlBuzzer", "MF_Write",
                                        "MF_Getsnr", "ControlBuzzer"}));
    EXPECT_TRUE(vorn->Questions().empty());
    EXPECT_FALSE(fs::exists(RegisterFile())) << "no register is kept";
    EXPECT_FALSE(vorn->MessageText());
}

// Only a DWORD of 0 or 1 says off or on; any other value leaves each option as a new user
// gets it: the register on, verifying off.
TEST(Win32Options, UnreadableValuesFallBackToTheDefaults) {
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        bool keepRegister;
        bool verify;
    } cases[] = {
        {"text 1", REG_SZ, {'1', 0, 0, 0}, true, false},
        {"empty text", REG_SZ, {0, 0}, true, false},
        {"2", REG_DWORD, {2, 0, 0, 0}, true, false},
        {"-1", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, true, false},
        {"two bytes", REG_DWORD, {0, 0}, true, false},
        {"eight bytes", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}, true, false},
        {"empty", REG_DWORD, {}, true, false},
        {"qword 0", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, true, false},
        {"binary 0", REG_BINARY, {0, 0, 0, 0}, true, false},
        {"0", REG_DWORD, {0, 0, 0, 0}, false, false},
        {"1", REG_DWORD, {1, 0, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* name : {L"KeepRegister", L"VerifyEachWrite"}) {
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\VORN", name, c.type,
                                      c.data.data(), static_cast<DWORD>(c.data.size())),
                      ERROR_SUCCESS);
        }
        const ui::WindowOptions options = win32::LoadOptions();
        EXPECT_EQ(options.keepRegister, c.keepRegister);
        EXPECT_EQ(options.verifyEachWrite, c.verify);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
}

// The items as the system menu gets them (built here: Wine gives no other process's menu).
TEST(Win32SystemMenu, HoldsTheTableItemsWithTheirCheckMarks) {
    HWND window = CreateWindowExW(0, L"STATIC", L"menu", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0,
                                  0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    ui::WindowOptions options;
    options.verifyEachWrite = true;
    options.keepRegister = false;
    win32::AddToSystemMenu(window, TestedEdition(), options);
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(menu);
    const auto items = ui::OptionItems();
    ASSERT_GE(count, static_cast<int>(items.size()) + 1);
    EXPECT_EQ(GetMenuState(menu, count - static_cast<int>(items.size()) - 1, MF_BYPOSITION) &
                  MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));
    for (const auto& row : items) {
        SCOPED_TRACE(std::string(row.name));
        wchar_t caption[128] = {};
        GetMenuStringW(menu, row.systemMenuId, caption, 128, MF_BYCOMMAND);
        EXPECT_EQ(ToUtf8(caption), row.Caption(TestedEdition()));
        EXPECT_EQ(row.systemMenuId & 0xF, 0u) << "the system uses the low four bits";
        EXPECT_LT(row.systemMenuId, 0xF000u) << "above are the system's own commands";
        const bool checked = GetMenuState(menu, row.systemMenuId, MF_BYCOMMAND) & MF_CHECKED;
        EXPECT_EQ(checked, row.checkable && options.Get(row.item));
    }
    win32::CheckInSystemMenu(window, ui::FindOption(ui::OptionItem::KeepRegister), true);
    EXPECT_TRUE(GetMenuState(menu, ui::FindOption(ui::OptionItem::KeepRegister).systemMenuId,
                             MF_BYCOMMAND) &
                MF_CHECKED);
    DestroyWindow(window);
}

TEST_F(Win32Window, AboutNamesProgramLibraryAndRegister) {
    auto vorn = Start();
    vorn->Operate("cmdIDWrite");
    vorn->SystemCommand(MenuId(ui::OptionItem::About));
    const auto about = vorn->WaitForMessage(20000);
    ASSERT_TRUE(about);
    EXPECT_NE(
        about->find(En() ? "VORN, English edition, version 1.00" : "VORN V2，中文版，版本 1.00"),
        std::string::npos)
        << *about;
    EXPECT_NE(about->find(ToUtf8((folder_.path() / "MF1.dll").wstring())), std::string::npos)
        << *about;
    EXPECT_NE(about->find(ToUtf8(RegisterFile().wstring())), std::string::npos) << *about;
    EXPECT_NE(about->find(En() ? "1 record" : "1 条记录"), std::string::npos) << *about;
    vorn->CloseMessageBox();
}

TEST_F(Win32Window, ExportsWithoutAWindowForScripts) {
    const fs::path csv = folder_.path() / "tags.csv";
    const fs::path errors = folder_.path() / "errors.txt";
    auto run = [&]() -> DWORD {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW(errors.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        std::wstring line = L"\"" + program_.wstring() + L"\" --export \"" + csv.wstring() + L"\"";
        if (!CreateProcessW(program_.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                            nullptr, folder_.path().wstring().c_str(), &startup, &process)) {
            CloseHandle(err);
            return 999;
        }
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 999;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(err);
        return code;
    };
    EXPECT_EQ(run(), 1u) << "no register yet";
    EXPECT_FALSE(fs::exists(csv));
    const auto said = ReadLines(errors);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said[0].find(En() ? "could not be exported" : "无法导出登记表"), std::string::npos)
        << said[0];

    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    {
        auto vorn = Start();
        vorn->Operate("cmdIDWrite");
    }
    EXPECT_EQ(run(), 0u);
    const auto lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with(",000,0000000001,000,00001,0000000001,written")) << lines[1];
}

std::string ControlText(HWND control) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return ToUtf8(text);
}

std::string Title(const VornProcess& vorn) {
    wchar_t title[128] = {};
    GetWindowTextW(vorn.window(), title, 128);
    return ToUtf8(title);
}

// What the site dialog showed: its title, prompt and the name it held when it opened.
struct SiteDialogSeen {
    std::string title, prompt, held;
};

// Chooses "Site..." in the system menu, types `typed` in its dialog and clicks OK (or Cancel).
SiteDialogSeen ChooseSite(VornProcess& vorn, const std::string& typed, bool ok = true) {
    vorn.SystemCommand(MenuId(ui::OptionItem::Site));
    HWND dialog = nullptr;
    for (int i = 0; i < 250 && !dialog; ++i) {
        dialog = vorn.DialogWindow();
        if (!dialog) Sleep(20);
    }
    if (!dialog) {
        ADD_FAILURE() << "no site dialog";
        return {};
    }
    HWND name = GetDlgItem(dialog, win32::kSiteNameId);
    const SiteDialogSeen seen{ControlText(dialog),
                              ControlText(GetDlgItem(dialog, win32::kSitePromptId)),
                              ControlText(name)};
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(FromUtf8(typed).c_str()));
    SendNotifyMessageW(GetDlgItem(dialog, ok ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    // Gone, not just hidden: the window's thread then is past the dialog's own message loop,
    // where Sync could otherwise be answered before the name is used.
    for (int i = 0; i < 250 && IsWindow(dialog); ++i) Sleep(20);
    vorn.Sync();
    return seen;
}

std::optional<std::string> StoredSite() {
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VORN", L"Site", RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return ToUtf8(value);
}

// The values of one column of the export, by its name in the header.
std::vector<std::string> CsvColumn(const std::vector<std::string>& lines, const std::string& name) {
    auto split = [](const std::string& line) {
        std::vector<std::string> fields{""};
        for (char c : line) {
            if (c == ',') {
                fields.emplace_back();
            } else {
                fields.back().push_back(c);
            }
        }
        return fields;
    };
    const auto header = split(lines.at(0));
    const auto column = std::find(header.begin(), header.end(), name) - header.begin();
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size(); ++i) values.push_back(split(lines[i]).at(column));
    return values;
}

TEST_F(Win32Window, SiteIsAskedForShownInTheTitleAndRemembered) {
    const std::string site = "Northgate 北门";
    {
        auto vorn = Start();
        EXPECT_EQ(Title(*vorn), "VORN V2");
        const SiteDialogSeen first = ChooseSite(*vorn, " \u3000" + site + "  ");
        EXPECT_EQ(first.title, En() ? "Site" : "站点");
        EXPECT_NE(first.prompt.find(En() ? "only among the writes of the same site"
                                         : "只比较同一站点写过的卡"),
                  std::string::npos)
            << first.prompt;
        EXPECT_NE(first.prompt.find(En() ? "leave it empty for no site" : "不设站点请留空"),
                  std::string::npos)
            << first.prompt;
        EXPECT_EQ(first.held, "");
        EXPECT_EQ(Title(*vorn), "VORN V2 - " + site);
        EXPECT_EQ(StoredSite(), site);
    }
    {
        auto vorn = Start();  // a restart
        EXPECT_EQ(Title(*vorn), "VORN V2 - " + site);
        EXPECT_EQ(ChooseSite(*vorn, "Southgate", false).held, site);
        EXPECT_EQ(Title(*vorn), "VORN V2 - " + site);
        vorn->SystemCommand(MenuId(ui::OptionItem::About));
        const auto about = vorn->WaitForMessage(20000);
        ASSERT_TRUE(about);
        EXPECT_NE(about->find((En() ? "Site: " : "站点：") + site), std::string::npos) << *about;
        vorn->CloseMessageBox();

        // A refused name: said, shown with its invisible character, and the site stays.
        ChooseSite(*vorn, "South\u200Bgate");
        const auto refused = vorn->MessageText();
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("South<U+200B>gate"), std::string::npos) << *refused;
        EXPECT_NE(refused->find(En() ? "still \"" + site + "\"" : "仍为“" + site + "”"),
                  std::string::npos)
            << *refused;
        vorn->CloseMessageBox();
        ChooseSite(*vorn, std::string(41, 'x'));
        EXPECT_TRUE(vorn->MessageText());
        vorn->CloseMessageBox();
        EXPECT_EQ(Title(*vorn), "VORN V2 - " + site);
        EXPECT_EQ(StoredSite(), site);
    }
    {
        auto vorn = Start();
        EXPECT_EQ(Title(*vorn), "VORN V2 - " + site);
        ChooseSite(*vorn, "  ");  // no site
        EXPECT_EQ(Title(*vorn), "VORN V2");
    }
    auto vorn = Start();
    EXPECT_EQ(Title(*vorn), "VORN V2");
}

std::optional<std::string> StoredText(const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\VORN", name, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return ToUtf8(value);
}

// What the register dialog showed when it opened.
struct RegisterDialogSeen {
    std::string title, variable, file, server, desk;
    bool onServer = false;
    bool placeOffered = false;
};

// Chooses "Register..." in the system menu, answers with the file or `server`, and `desk`, and
// clicks OK.
RegisterDialogSeen ChooseRegister(VornProcess& vorn, bool onServer, const std::string& server,
                                  const std::string& desk) {
    vorn.SystemCommand(MenuId(ui::OptionItem::Register));
    HWND dialog = nullptr;
    for (int i = 0; i < 250 && !dialog; ++i) {
        dialog = vorn.DialogWindow();
        if (!dialog) Sleep(20);
    }
    if (!dialog) {
        ADD_FAILURE() << "no register dialog";
        return {};
    }
    auto item = [dialog](int id) { return GetDlgItem(dialog, id); };
    HWND variable = item(win32::kRegisterVariableId);
    RegisterDialogSeen seen{
        ControlText(dialog),
        variable ? ControlText(variable) : "",
        ControlText(item(win32::kRegisterFileId)),
        ControlText(item(win32::kRegisterServerId)),
        ControlText(item(win32::kDeskNameId)),
        SendMessageW(item(win32::kRegisterServerOptionId), BM_GETCHECK, 0, 0) == BST_CHECKED,
        IsWindowEnabled(item(win32::kRegisterServerOptionId)) != FALSE};
    if (seen.placeOffered) {
        // A click, as a person would: the server's box follows the option.
        SendMessageW(item(onServer ? win32::kRegisterServerOptionId : win32::kRegisterFileOptionId),
                     BM_CLICK, 0, 0);
        seen.placeOffered = (IsWindowEnabled(item(win32::kRegisterServerId)) != FALSE) == onServer;
        SendMessageW(item(win32::kRegisterServerId), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(FromUtf8(server).c_str()));
    }
    SendMessageW(item(win32::kDeskNameId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(FromUtf8(desk).c_str()));
    SendNotifyMessageW(item(IDOK), BM_CLICK, 0, 0);
    for (int i = 0; i < 250 && IsWindow(dialog); ++i) Sleep(20);
    vorn.Sync();
    return seen;
}

// "Register...": with VORN_REGISTER set it is shown and only the desk's name is taken; without,
// a string with a password is refused and a server is saved, used at once and named by the
// About box. Two starts per edition: each costs seconds under Wine.
TEST_F(Win32Window, RegisterIsChosenSavedAndShown) {
    const std::string server = "postgresql://desk@127.0.0.1:1/cards";
    {
        auto vorn = Start();
        const RegisterDialogSeen seen = ChooseRegister(*vorn, true, server, "Desk 7");
        EXPECT_EQ(seen.title, En() ? "Register" : "登记库");
        EXPECT_NE(seen.variable.find("VORN_REGISTER"), std::string::npos) << seen.variable;
        EXPECT_NE(seen.variable.find(ToUtf8(RegisterFile().wstring())), std::string::npos)
            << seen.variable;
        EXPECT_FALSE(seen.placeOffered);
        EXPECT_FALSE(vorn->MessageText());
        EXPECT_EQ(StoredText(L"Desk"), "Desk 7");
        EXPECT_EQ(StoredText(L"RegisterServer"), "");
    }
    UnsetEnv("VORN_REGISTER");
    auto vorn = Start();
    RegisterDialogSeen seen =
        ChooseRegister(*vorn, true, "postgresql://desk:s3cret@127.0.0.1:1/cards", "Desk 8");
    EXPECT_EQ(seen.variable, "");
    EXPECT_FALSE(seen.onServer);
    EXPECT_TRUE(seen.placeOffered);
    EXPECT_EQ(seen.desk, "Desk 7");
    EXPECT_NE(seen.file.find("register.sqlite3"), std::string::npos) << seen.file;
    const auto refused = vorn->MessageText();
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(En() ? "holds a password" : "含有密码"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("%APPDATA%\\postgresql\\pgpass.conf"), std::string::npos) << *refused;
    EXPECT_EQ(refused->find("s3cret"), std::string::npos) << *refused;
    vorn->CloseMessageBox();
    EXPECT_EQ(StoredText(L"Desk"), "Desk 7");

    seen = ChooseRegister(*vorn, true, server, "Desk 8");
    EXPECT_FALSE(vorn->MessageText());
    EXPECT_EQ(StoredText(L"RegisterServer"), server);
    EXPECT_EQ(StoredText(L"Desk"), "Desk 8");
    vorn->SystemCommand(MenuId(ui::OptionItem::About));
    const auto about = vorn->WaitForMessage(20000);
    ASSERT_TRUE(about);
    EXPECT_NE(about->find(En() ? "Register: server " + server : "登记库：服务器 " + server),
              std::string::npos)
        << *about;
    vorn->CloseMessageBox();
}

// A server that accepts and never answers: the About box's count and the export wait for the
// connect timeout off the window's thread. Meanwhile the window answers at once and ignores the
// same choice again; then it says the server's problem once.
TEST_F(Win32Window, SilentServerLeavesTheWindowResponsive) {
    const SilentListener silent;
    const std::string server = silent.Uri();
    SetEnv("VORN_REGISTER", server);
    auto vorn = Start();
    const fs::path csv = folder_.path() / "silent.csv";
    for (const bool about : {true, false}) {
        SCOPED_TRACE(about ? "about" : "export");
        DWORD start = GetTickCount();
        // How long the window may take to answer. After the save dialog closes, Wine waits up
        // to 2 s for a window manager to withdraw it, and the test's X server has none; the
        // server's answer takes the connect timeout (5 s) more, so an export on the window's
        // thread would still miss this.
        const DWORD answersWithin = about ? 2000 : 4000;
        if (about) {
            vorn->SystemCommand(MenuId(ui::OptionItem::About));
            DWORD_PTR ignored;
            EXPECT_TRUE(SendMessageTimeoutW(vorn->window(), WM_NULL, 0, 0, SMTO_NORMAL,
                                            answersWithin, &ignored));
            EXPECT_FALSE(vorn->DialogWindow());
            vorn->SystemCommand(MenuId(ui::OptionItem::About));  // ignored while one runs
            EXPECT_FALSE(vorn->DialogWindow());
        } else {
            ExportTo(*vorn, csv, false);
            start = GetTickCount();  // the save dialog's own time is not the export's
            DWORD_PTR ignored;
            EXPECT_TRUE(SendMessageTimeoutW(vorn->window(), WM_NULL, 0, 0, SMTO_NORMAL,
                                            answersWithin, &ignored));
            EXPECT_FALSE(vorn->DialogWindow());  // answered while the export still waits
        }
        EXPECT_LT(GetTickCount() - start, answersWithin + 500);
        const auto said = vorn->WaitForMessage(30000);
        ASSERT_TRUE(said);
        EXPECT_GT(GetTickCount() - start, 1000u) << *said;
        EXPECT_NE(said->find(En() ? "did not answer in time" : "服务器没有及时响应"),
                  std::string::npos)
            << *said;
        EXPECT_NE(said->find(server), std::string::npos) << *said;
        vorn->CloseMessageBox();
        Sleep(300);
        EXPECT_FALSE(vorn->MessageText());
    }
    EXPECT_FALSE(fs::exists(csv));
}

// The server's password box, asked for from another thread as the reader thread asks: shown on
// the window's thread, hidden, naming the server; OK gives what was typed, Cancel nothing.
TEST(Win32PasswordBox, IsAskedOnTheWindowsThread) {
    TempFolder folder;
    SetEnv("VORN_REGISTER", (folder.path() / "register.sqlite3").string());
    Mf1Binding library((folder.path() / "MF1.dll").string());
    win32::FrmRW window(TestedEdition(), library);
    ASSERT_TRUE(window.Create(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE));
    const std::string where = "postgresql://desk@db.example:5432/cards";
    for (const std::string typed : {"s3cret", ""}) {
        std::optional<std::string> answer = "not asked";
        std::atomic<bool> done = false;
        std::thread reader([&] {
            answer = window.AskPasswordFor(where);
            done = true;
        });
        // A person at the box, while the window's thread runs it.
        std::string title, prompt;
        bool hidden = false;
        std::thread person([&] {
            HWND box = nullptr;
            // The box is found as soon as it exists; it is ready once shown, after its controls
            // are made and set up.
            for (int i = 0; i < 500 && !box && !done; ++i) {
                box = FindWindowW(L"#32770", nullptr);
                if (box && (GetWindow(box, GW_OWNER) != window.handle() || !IsWindowVisible(box) ||
                            !GetDlgItem(box, win32::kSiteNameId)))
                    box = nullptr;
                if (!box) Sleep(10);
            }
            if (!box) return;
            HWND edit = GetDlgItem(box, win32::kSiteNameId);
            title = ControlText(box);
            prompt = ControlText(GetDlgItem(box, win32::kSitePromptId));
            hidden = (GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(FromUtf8(typed).c_str()));
            SendNotifyMessageW(GetDlgItem(box, typed.empty() ? IDCANCEL : IDOK), BM_CLICK, 0, 0);
        });
        for (int i = 0; i < 1000 && !done; ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        person.join();
        reader.join();
        EXPECT_EQ(title, En() ? "Register password" : "登记库密码");
        EXPECT_NE(prompt.find((En() ? "server " : "服务器 ") + where), std::string::npos) << prompt;
        EXPECT_TRUE(hidden);
        EXPECT_EQ(answer, typed.empty() ? std::nullopt : std::optional<std::string>(typed));
    }
    UnsetEnv("VORN_REGISTER");
}

// What another program or a damaged value left under "Site" is no site, never a site that
// could not be typed.
TEST_F(Win32Window, StoredSiteThatIsNotANameIsNoSite) {
    const std::wstring withNull(L"North\0gate", 10);
    const DWORD one = 1;
    const std::wstring tooLong(41, L'x');
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        const char* title;
    } cases[] = {
        {"blanks around", REG_SZ, L" Northgate\t", sizeof L" Northgate\t", "VORN V2 - Northgate"},
        {"zero-width space", REG_SZ, L"North\u200Bgate", sizeof L"North\u200Bgate", "VORN V2"},
        {"a null inside", REG_SZ, withNull.c_str(), 11 * sizeof(wchar_t), "VORN V2"},
        {"41 characters", REG_SZ, tooLong.c_str(),
         static_cast<DWORD>((tooLong.size() + 1) * sizeof(wchar_t)), "VORN V2"},
        {"a lone surrogate", REG_SZ, L"North\xD800gate", sizeof L"North\xD800gate", "VORN V2"},
        {"a number", REG_DWORD, &one, sizeof one, "VORN V2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\VORN", L"Site", c.type, c.data, c.size);
        auto vorn = Start();
        EXPECT_EQ(Title(*vorn), c.title);
    }
}

// Duplicates are judged within a site: the same number in another site, or with no site, is
// not asked about; in the same site it is.
TEST_F(Win32Window, DuplicatesAreAskedAboutWithinTheSameSiteOnly) {
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    auto vorn = Start();
    vorn->Type("txtIDB3B0", "1201");
    for (const char* site : {"Northgate", "Southgate", ""}) {
        ChooseSite(*vorn, site);
        vorn->Operate("cmdIDWrite");
    }
    EXPECT_EQ(vorn->Questions(), std::vector<std::string>{});
    EXPECT_EQ(Count("MF_Write"), 3);

    ChooseSite(*vorn, "Southgate");
    vorn->answerYes = false;
    vorn->Operate("cmdIDWrite");
    EXPECT_EQ(vorn->Questions().size(), 1u);
    EXPECT_EQ(Count("MF_Write"), 3) << "No sends nothing";
    vorn->answerYes = true;
    vorn->Operate("cmdIDWrite");
    EXPECT_EQ(vorn->Questions().size(), 2u);
    EXPECT_EQ(Count("MF_Write"), 4);
    EXPECT_FALSE(vorn->MessageText());

    const fs::path csv = folder_.path() / "export.csv";
    ExportTo(*vorn, csv);
    vorn->CloseMessageBox();
    const auto lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(CsvColumn(lines, "site"),
              (std::vector<std::string>{"Northgate", "Southgate", "", "Southgate"}));
    EXPECT_EQ(CsvColumn(lines, "wg34"), std::vector<std::string>(4, "0000001201"));
}

TEST(Win32Program, CarriesItsIconInEverySize) {
    const HMODULE program =
        LoadLibraryExW(BuiltProgram().wstring().c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(program);
    // Explorer shows the first icon group; the window class loads the same one.
    const HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_TRUE(found);
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(program, found)));
    ASSERT_TRUE(group);
    // A group: reserved, type and count (three WORDs), then 14-byte entries that start with
    // the width and the height (0 standing for 256).
    WORD count = 0;
    std::memcpy(&count, group + 4, sizeof count);
    std::set<std::pair<int, int>> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;
        sizes.emplace(entry[0] ? entry[0] : 256, entry[1] ? entry[1] : 256);
    }
    FreeLibrary(program);
    EXPECT_EQ(sizes,
              (std::set<std::pair<int, int>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
}

}  // namespace
}  // namespace vorn::testing
