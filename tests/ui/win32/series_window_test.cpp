// Drives the series job window of the real VORN program (either edition, set by VORN_EDITION)
// with the stand-in reader beside it, from outside, through Win32 messages: tags are laid on the
// reader and taken off by rewriting the stand-in's state file.
#include <gtest/gtest.h>
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "series_window.h"
#include "silent_listener.h"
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

bool En() { return TestedEdition() == Edition::English; }

fs::path BuiltProgram() { return HostPath(En() ? VORN_PROGRAM : VORN_V2_PROGRAM); }

// Polls until `done`; the bound is for a broken program, never part of what is tested.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        Sleep(20);
    }
    return done();
}

std::string WindowText(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return ToUtf8(text);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct OwnedSearch {
    HWND owner;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK MatchOwned(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<OwnedSearch*>(lParam);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (IsWindowVisible(window) && std::wstring_view(name) == search->className &&
        GetWindow(window, GW_OWNER) == search->owner) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of a class owned by `owner`.
HWND OwnedWindow(HWND owner, const wchar_t* className) {
    OwnedSearch search{owner, className, nullptr};
    EnumWindows(MatchOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK MatchId(HWND child, LPARAM lParam) {
    auto* search = reinterpret_cast<std::pair<int, HWND>*>(lParam);
    if (GetDlgCtrlID(child) != search->first) return TRUE;
    search->second = child;
    return FALSE;
}

// The job window of a running VORN, opened from the main window's system menu.
class JobWindow {
  public:
    // Unless told otherwise, waits as a person would until the window has looked for an
    // unfinished job: Start is enabled then, or the offer to continue one is up.
    explicit JobWindow(VornProcess& vorn, bool waitForLookUp = true) {
        vorn.SystemCommand(ui::FindOption(ui::OptionItem::SeriesJob).systemMenuId);
        WaitFor([&] { return (window_ = OwnedWindow(vorn.window(), win32::kSeriesWindowClass)); });
        if (!window_) throw std::runtime_error("no job window");
        if (waitForLookUp)
            WaitFor([&] { return Enabled("cmdStart") || OwnedWindow(window_, L"#32770"); });
    }
    HWND window() const { return window_; }
    HWND Find(std::string_view name) const {
        std::pair<int, HWND> search{win32::SeriesControlId(name), nullptr};
        EnumChildWindows(window_, MatchId, reinterpret_cast<LPARAM>(&search));
        if (!search.second) throw std::runtime_error("no control " + std::string(name));
        return search.second;
    }
    std::string Text(std::string_view name) const { return WindowText(Find(name)); }
    bool Enabled(std::string_view name) const { return IsWindowEnabled(Find(name)); }
    void Sync() const {
        DWORD_PTR ignored;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
    }
    void Click(std::string_view name) {
        SendNotifyMessageW(Find(name), BM_CLICK, 0, 0);
        Sync();
    }
    void Type(std::string_view name, std::string_view text) {
        HWND edit = Find(name);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SendMessageW(edit, WM_CLEAR, 0, 0);
        for (wchar_t c : FromUtf8(text)) SendMessageW(edit, WM_CHAR, c, 0);
    }
    int Rows() const {
        return static_cast<int>(SendMessageW(Find("lstRows"), LVM_GETITEMCOUNT, 0, 0));
    }
    bool PromptHas(const std::string& part) const { return Contains(Text("lblPrompt"), part); }

    // The message box, question or save dialog the job window shows, waited for.
    HWND Dialog() const {
        HWND dialog = nullptr;
        WaitFor([&] { return (dialog = OwnedWindow(window_, L"#32770")); });
        return dialog;
    }
    // Its text; then it is answered with the button `answer`.
    std::string Answer(int answer) {
        HWND box = Dialog();
        if (!box) return "(no dialog)";
        HWND text = GetDlgItem(box, 0xFFFF);
        const std::string said = text ? WindowText(text) : "";
        SendNotifyMessageW(GetDlgItem(box, answer), BM_CLICK, 0, 0);
        WaitFor([&] { return OwnedWindow(window_, L"#32770") != box; });
        Sync();
        return said;
    }
    std::string FocusName() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
        for (const auto& row : win32::SeriesWindowControls()) {
            if (Find(row.name) == info.hwndFocus) return std::string(row.name);
        }
        return "";
    }
    void Tab() {
        SetForegroundWindow(window_);
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_TAB;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
        for (int i = 0; i < 5; ++i) {
            Sleep(20);
            Sync();
        }
    }

  private:
    HWND window_ = nullptr;
};

// The WG34 number `n` as the job writes it, version byte 0: the six bytes of the journal's record.
std::string Record(std::uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "00 00 %02X %02X %02X %02X", n >> 24, (n >> 16) & 0xFF,
                  (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

class SeriesWindowTest : public ::testing::Test {
  protected:
    TempFolder folder_;
    StandinFixture standin_;
    fs::path program_;
    int laid_ = 0;

    void SetUp() override {
        program_ = folder_.path() / BuiltProgram().filename();
        fs::copy_file(BuiltProgram(), program_);
        fs::copy_file(HostPath(VORN_STANDIN), folder_.path() / "MF1.dll");
        // A register and options of this test's own, never the user's.
        SetEnv("VORN_REGISTER", (folder_.path() / "data" / "register.sqlite3").string());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
        standin_.PutTag("none");
    }
    void TearDown() override {
        UnsetEnv("VORN_REGISTER");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
    }
    std::unique_ptr<VornProcess> Start() {
        return std::make_unique<VornProcess>(program_, folder_.path());
    }
    // A writable tag with an identifier of its own, never one of the job's numbers.
    void LayFreshTag() {
        char line[64];
        ++laid_;
        std::snprintf(line, sizeof line, "T5577 07 00 AA 00 %02X unlocked", laid_);
        standin_.PutTag(line);
    }
    void TakeOff() { standin_.PutTag("none"); }
    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const std::string& line : standin_.Journal()) {
            if (line.rfind("MF_Write ", 0) != 0) continue;
            records.push_back(line.substr(line.find(" snr ") + 5, 17));
        }
        return records;
    }
    int Count(const std::string& function) const {
        int count = 0;
        for (const std::string& line : standin_.Journal())
            count += line.rfind(function + " ", 0) == 0;
        return count;
    }
    // Lays a fresh tag, waits until the job has written it (its outcome is listed), and takes
    // it off.
    void WriteOneTag(JobWindow& job) {
        const int rows = job.Rows();
        LayFreshTag();
        ASSERT_TRUE(WaitFor([&] { return job.Rows() == rows + 1; }));
        TakeOff();
    }
};

// The job from the main window's number: five tags laid one after another get the five numbers,
// while the main window's buttons and the settings wait; then the summary and the job's export.
TEST_F(SeriesWindowTest, WritesAJobOfFiveTagsLaidOneAfterAnother) {
    auto vorn = Start();
    vorn->Type("txtIDB3B0", "0012345001");
    JobWindow job(*vorn);
    EXPECT_EQ(job.Text("txtFirst"), "0012345001");
    EXPECT_EQ(SendMessageW(job.Find("optWG34"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(job.Find("chkVerify"), BM_GETCHECK, 0, 0), BST_CHECKED);
    job.Type("txtCount", "5");
    EXPECT_TRUE(Contains(job.Text("lblLast"), "0012345005")) << job.Text("lblLast");

    job.Click("cmdStart");
    EXPECT_TRUE(vorn->Busy());
    EXPECT_FALSE(IsWindowEnabled(vorn->Find("cmdIDRead")));
    for (const char* setting : {"txtFirst", "txtCount", "txtVersion", "txtSite", "chkVerify"}) {
        EXPECT_FALSE(job.Enabled(setting)) << setting;
    }
    EXPECT_FALSE(job.Enabled("cmdStart"));
    for (std::uint32_t n = 12345001; n <= 12345005; ++n) {
        SCOPED_TRACE(n);
        WriteOneTag(job);
        if (n < 12345005) {
            // The job saw the tag go and wants the next one.
            ASSERT_TRUE(WaitFor([&] { return job.PromptHas("00" + std::to_string(n + 1)); }))
                << job.Text("lblPrompt");
        }
    }
    EXPECT_EQ(Records(),
              (std::vector<std::string>{Record(12345001), Record(12345002), Record(12345003),
                                        Record(12345004), Record(12345005)}));

    HWND box = job.Dialog();
    ASSERT_TRUE(box);
    EXPECT_FALSE(vorn->Busy());
    EXPECT_TRUE(job.Enabled("txtFirst"));
    EXPECT_EQ(job.Text("lblProgress"), En() ? "5 of 5" : "第 5 张，共 5 张");
    const std::string summary = job.Answer(IDYES);
    EXPECT_TRUE(Contains(summary, En() ? "Done: 5 written, 0 failed, 0 skipped"
                                       : "完成：写入 5 张，失败 0 张，跳过 0 个号"))
        << summary;
    EXPECT_TRUE(Contains(job.Text("lblStatus"), En() ? "Done: 5 written" : "完成：写入 5 张"));

    // Yes: the main window's save dialog, for this job's rows.
    const fs::path csv = folder_.path() / "job.csv";
    HWND save = job.Dialog();
    ASSERT_TRUE(save);
    HWND name = GetDlgItem(save, 0x47C);
    if (!name) name = GetDlgItem(save, 0x480);
    ASSERT_TRUE(name);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(csv.wstring().c_str()));
    SendNotifyMessageW(GetDlgItem(save, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return OwnedWindow(job.window(), L"#32770") != save; }));
    const std::string exported = job.Answer(IDOK);
    EXPECT_TRUE(Contains(exported, En() ? "Exported 5 records" : "已将 5 条记录导出")) << exported;
    const auto lines = ReadLines(csv);
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(Contains(lines[static_cast<std::size_t>(i)],
                             ",WG34,000,001234500" + std::to_string(i) + ","))
            << lines[static_cast<std::size_t>(i)];
    }
}

// Settings that cannot be a job are refused by name before anything reaches the reader: the
// message names the field, the focus goes to it, and nothing starts.
TEST_F(SeriesWindowTest, RefusesSettingsThatCannotBeAJob) {
    const struct {
        bool wg26;
        const char* version;
        const char* first;
        const char* count;
        std::vector<std::string> said;
        const char* field;
    } cases[] = {
        // The last number would wrap round to 0.
        {false, "0", "4294967290", "10", {"4294967299", "4294967295"}, "txtCount"},
        {true, "0", "65530", "7", {"65536", "65535"}, "txtCount"},
        {false, "256", "1", "5", {"256", "255"}, "txtVersion"},
        {false, "0", "12 345", "5", {"12 345"}, "txtFirst"},
        {false, "0", "1", "0", {"1"}, "txtCount"},
    };
    auto vorn = Start();
    JobWindow job(*vorn);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.count);
        job.Click(c.wg26 ? "optWG26" : "optWG34");
        if (c.wg26) job.Type("txtFacility", "188");
        job.Type("txtVersion", c.version);
        job.Type("txtFirst", c.first);
        job.Type("txtCount", c.count);
        job.Sync();
        const std::string shown = job.Text("lblLast");
        job.Click("cmdStart");
        const std::string said = job.Answer(IDOK);
        if (!En()) {
            EXPECT_TRUE(Contains(said, c.field == std::string("txtVersion") ? "版本或客户号"
                                       : c.field == std::string("txtFirst") ? "起始号"
                                                                            : "张"))
                << said;
        }
        for (const std::string& part : c.said) EXPECT_TRUE(Contains(said, part)) << said;
        // As it is typed, the window says what it will refuse.
        EXPECT_EQ(shown, said);
        EXPECT_TRUE(WaitFor([&] { return job.FocusName() == c.field; })) << job.FocusName();
        EXPECT_TRUE(job.Enabled("cmdStart"));
        EXPECT_FALSE(job.Enabled("cmdStop"));
        EXPECT_FALSE(vorn->Busy());
    }
    EXPECT_TRUE(standin_.Journal().empty());
}

// A paused job makes no reader call, whatever is laid on the reader, until Resume.
TEST_F(SeriesWindowTest, PauseStopsReaderCallsUntilResume) {
    auto vorn = Start();
    JobWindow job(*vorn);
    job.Type("txtCount", "2");
    job.Click("cmdStart");
    ASSERT_TRUE(WaitFor([&] { return Count("MF_Getsnr") >= 1; }));
    job.Click("cmdPause");
    EXPECT_EQ(job.Text("cmdPause"), En() ? "Resume" : "继续");
    ASSERT_TRUE(WaitFor([&] { return job.PromptHas(En() ? "Paused" : "已暂停"); }))
        << job.Text("lblPrompt");
    const std::size_t calls = standin_.Journal().size();
    LayFreshTag();
    // Long enough for several of the job's polls; the pause must hold through all of them.
    Sleep(static_cast<DWORD>(8 * kSeriesPollInterval.count()));
    EXPECT_EQ(standin_.Journal().size(), calls);
    EXPECT_TRUE(vorn->Busy());

    job.Click("cmdPause");
    EXPECT_EQ(job.Text("cmdPause"), En() ? "Pause" : "暂停");
    ASSERT_TRUE(WaitFor([&] { return job.Rows() == 1; }));
    TakeOff();
    EXPECT_EQ(Records(), std::vector<std::string>{Record(1)});

    job.Click("cmdStop");
    const std::string summary = job.Answer(IDNO);
    EXPECT_TRUE(Contains(summary, En() ? "Stopped: 1 written" : "已停止：写入 1 张")) << summary;
    EXPECT_FALSE(vorn->Busy());
}

// The next number already in the register: a question that defaults to No; Yes skips it.
TEST_F(SeriesWindowTest, AsksBeforeSkippingANumberAlreadyWritten) {
    auto vorn = Start();
    standin_.PutTag("T5577 00 00 00 00 00 unlocked");
    vorn->Type("txtIDB3B0", "0012345002");
    vorn->Operate("cmdIDWrite");
    ASSERT_EQ(Records().size(), 1u);
    TakeOff();
    vorn->Type("txtIDB3B0", "0012345001");
    JobWindow job(*vorn);
    job.Type("txtCount", "3");
    job.Click("cmdStart");
    WriteOneTag(job);

    LayFreshTag();
    HWND box = job.Dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(box, IDNO), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
    const std::string question = job.Answer(IDYES);
    EXPECT_TRUE(Contains(question, "0012345002")) << question;
    ASSERT_TRUE(WaitFor([&] { return job.Rows() == 2; }));
    TakeOff();
    EXPECT_EQ(Records(),
              (std::vector<std::string>{Record(12345002), Record(12345001), Record(12345003)}));
    const std::string summary = job.Answer(IDNO);
    EXPECT_TRUE(Contains(summary, En() ? "Done: 2 written, 0 failed, 1 skipped"
                                       : "完成：写入 2 张，失败 0 张，跳过 1 个号"))
        << summary;
}

// Closing the job window mid-job stops it between reader calls and keeps it: opened again, it
// offers to go on at its next free number. Closing the main window stops it the same way.
TEST_F(SeriesWindowTest, ClosingMidJobKeepsTheJobToContinue) {
    auto vorn = Start();
    vorn->Type("txtIDB3B0", "0012345001");
    {
        JobWindow job(*vorn);
        job.Type("txtCount", "3");
        job.Click("cmdStart");
        WriteOneTag(job);
        PostMessageW(job.window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(job.window()); }));
        EXPECT_FALSE(vorn->Busy());
    }
    JobWindow job(*vorn);
    const std::string offer = job.Answer(IDYES);
    EXPECT_TRUE(Contains(offer, "0012345002")) << offer;
    ASSERT_TRUE(WaitFor([&] { return vorn->Busy(); }));
    EXPECT_EQ(job.Text("lblProgress"), En() ? "1 of 3" : "第 1 张，共 3 张");
    WriteOneTag(job);
    EXPECT_EQ(Records(), (std::vector<std::string>{Record(12345001), Record(12345002)}));

    PostMessageW(vorn->window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(vorn->WaitForExit(30000));
}

// The job window reads and writes the register off the window's thread: against a server that
// never answers it opens and answers at once, Start waits for the look-up of an unfinished job,
// and a job that cannot be recorded ends with the server's problem.
TEST_F(SeriesWindowTest, OpensAtOnceWhileTheServerIsSilentAndStartWaits) {
    const SilentListener silent;
    SetEnv("VORN_REGISTER", silent.Uri());
    auto vorn = Start();
    const DWORD opened = GetTickCount();
    JobWindow job(*vorn, false);
    DWORD_PTR ignored;
    // Answered within 2 s; the look-up alone takes the connect timeout, 5 s.
    EXPECT_TRUE(SendMessageTimeoutW(job.window(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored));
    EXPECT_FALSE(job.Enabled("cmdStart"));
    job.Type("txtCount", "3");
    job.Click("cmdStart");
    EXPECT_FALSE(vorn->Busy());
    ASSERT_TRUE(WaitFor([&] { return job.Enabled("cmdStart"); }));
    EXPECT_GT(GetTickCount() - opened, 1000u);
    EXPECT_FALSE(OwnedWindow(job.window(), L"#32770")) << "Start says why when it needs it";

    // Start records the job on the reader's thread: the window answers meanwhile, and the job
    // ends with the server's problem before the reader is asked for a tag.
    const DWORD started = GetTickCount();
    job.Click("cmdStart");
    EXPECT_TRUE(SendMessageTimeoutW(job.window(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored));
    EXPECT_FALSE(job.Enabled("cmdStart"));
    const std::string said = job.Answer(IDOK);
    EXPECT_GT(GetTickCount() - started, 1000u);
    EXPECT_TRUE(Contains(said, En() ? "did not answer in time" : "服务器没有及时响应")) << said;
    EXPECT_TRUE(job.Enabled("cmdStart"));
    EXPECT_FALSE(OwnedWindow(job.window(), L"#32770")) << "no export of a job without a write";
    EXPECT_TRUE(standin_.Journal().empty());
}

// Tab walks the job window's controls in their order, past the disabled ones, and into each
// group of option buttons at its selected one, as in a dialog.
TEST_F(SeriesWindowTest, TabWalksTheControls) {
    auto vorn = Start();
    JobWindow job(*vorn);
    ASSERT_EQ(job.FocusName(), "txtCount");
    std::vector<std::string> visited;
    for (int i = 0; i < 10; ++i) {
        job.Tab();
        visited.push_back(job.FocusName());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"optT5577", "chkLock", "chkVerify", "cmdStart",
                                                 "lstRows", "optWG34", "txtVersion", "txtSite",
                                                 "txtFirst", "txtCount"}));
}

}  // namespace
}  // namespace vorn::testing
