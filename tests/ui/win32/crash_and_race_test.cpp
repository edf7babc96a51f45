// Drives the real VORN program (either edition, set by VORN_EDITION) under Wine through the two
// ways a register can go wrong: a program killed in the middle of a write, and two programs
// writing one range into one register at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "postgres/postgres_register.h"
#include "sqlite_register.h"
#include "test_environment.h"
#include "test_server.h"
#include "vorn_process.h"
#include "window_options.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

bool En() {
    const char* edition = std::getenv("VORN_EDITION");
    return !(edition && std::string(edition) == "chinese");
}

fs::path BuiltProgram() { return HostPath(En() ? VORN_PROGRAM : VORN_V2_PROGRAM); }

const char* NotKnown() { return En() ? "not known" : "结果未知"; }

// A folder with the program and the stand-in beside it, and a register of its own: a file in
// the folder, or, given the test server, a database of its own there, which the program reaches
// as a desk login that may only add and read.
class ProgramFolder {
  public:
    explicit ProgramFolder(const TestServer* server = nullptr) {
        fs::copy_file(BuiltProgram(), program());
        fs::copy_file(HostPath(VORN_STANDIN), folder_.path() / "MF1.dll");
        if (server) {
            const std::string database = server->NewDatabase();
            postgres::PostgresRegister::Initialise(server->Owner(database));
            server_ = server->Desk(server->NewLogin("vorn_desk"), database);
        }
        SetEnv("VORN_REGISTER", server_.empty() ? Register().string() : server_);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
    }
    ~ProgramFolder() {
        UnsetEnv("VORN_REGISTER");
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VORN");
    }
    fs::path program() const { return folder_.path() / BuiltProgram().filename(); }
    fs::path Register() const { return folder_.path() / "data" / "register.sqlite3"; }
    // Takes the environment as it is now, stand-in variables included.
    std::unique_ptr<VornProcess> Start() const {
        return std::make_unique<VornProcess>(program(), folder_.path());
    }

    // Every attempt, as a third program reads the register.
    std::vector<StoredRecord> Records() const {
        const RegisterWriter writer{"test", "0", "test"};
        std::unique_ptr<vorn::Register> reader;
        if (server_.empty()) {
            reader = std::make_unique<SqliteRegister>(Register(), writer);
        } else {
            reader = std::make_unique<postgres::PostgresRegister>(server_, writer);
        }
        reader->CheckIntegrity();
        std::vector<StoredRecord> records;
        reader->ForEach([&](const StoredRecord& stored) { records.push_back(stored); });
        return records;
    }

  private:
    TempFolder folder_;
    std::string server_;  // the desk's connection string, for a register on the server
};

// The journal's lines of one function, e.g. "MF_Write".
std::vector<std::string> Calls(const StandinFixture& standin, const std::string& function) {
    std::vector<std::string> calls;
    for (const std::string& line : standin.Journal()) {
        if (line.rfind(function + " ", 0) == 0) calls.push_back(line);
    }
    return calls;
}

std::vector<std::string> Functions(const StandinFixture& standin) {
    std::vector<std::string> names;
    for (const std::string& line : standin.Journal())
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// The WG34 number an MF_Write line sent: the last four of the record's six bytes.
std::uint32_t SentNumber(const std::string& line) {
    const std::size_t at = line.find(" snr ") + 5;
    std::uint32_t number = 0;
    for (int i = 2; i < 6; ++i) {
        number = number * 256 +
                 static_cast<std::uint32_t>(std::stoul(line.substr(at + 3 * i, 2), nullptr, 16));
    }
    return number;
}

// The WG34 number of the earlier write that a rewrite question names.
std::optional<std::uint32_t> EarlierNumber(const std::string& question) {
    const std::size_t earlier = question.find(En() ? "Earlier: " : "之前：");
    if (earlier == std::string::npos) return std::nullopt;
    const std::size_t slash = question.find(" / ", earlier);
    if (slash == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(question.substr(slash + 3, 10)));
}

unsigned MenuId(ui::OptionItem item) { return ui::FindOption(item).systemMenuId; }

// A program's process, watched from before it may end by itself.
class Watched {
  public:
    explicit Watched(const VornProcess& vorn) {
        DWORD processId = 0;
        GetWindowThreadProcessId(vorn.window(), &processId);
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    }
    ~Watched() {
        if (process_) CloseHandle(process_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    // Its exit code once it has ended, or nothing if it is still running.
    std::optional<DWORD> ExitCode() const {
        DWORD code = 0;
        if (!process_ || WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &code)) {
            return std::nullopt;
        }
        return code;
    }

  private:
    HANDLE process_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Killed at each point of a write: what the tag, the stand-in's journal and the register hold
// afterwards, and what the next write of the same number asks.

struct KillCase {
    const char* point;
    bool verify;
    std::vector<std::string> calls;  // what the killed program called in the stand-in
    bool tagWritten;
    int attempts;      // in the register after the kill
    bool outcome;      // the attempt's outcome was recorded
    bool asked;        // the next write of the number asks first
    bool askNotKnown;  // and says that the earlier outcome is not known
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.point; }

enum class Kept { InAFile, OnAServer };

class KilledDuringAWrite : public ::testing::TestWithParam<std::tuple<KillCase, Kept>> {
  protected:
    void SetUp() override {
        if (std::get<Kept>(GetParam()) == Kept::OnAServer) {
            server_ = TestServer::Find();
            if (!server_) GTEST_SKIP() << "no test server (VORN_TEST_POSTGRES)";
        }
    }
    std::optional<TestServer> server_;
};

TEST_P(KilledDuringAWrite, LeavesWhatTheNextWriteAsksAbout) {
    const KillCase& c = std::get<KillCase>(GetParam());
    ProgramFolder folder(server_ ? &*server_ : nullptr);
    StandinFixture standin;
    const std::string before = "T5577 00 00 00 00 00 unlocked";
    standin.PutTag(before);

    SetEnv("VORN_TEST_KILL_AT", c.point);
    auto killed = folder.Start();
    UnsetEnv("VORN_TEST_KILL_AT");
    if (c.verify) killed->SystemCommand(MenuId(ui::OptionItem::VerifyEachWrite));
    killed->Click("chkIDADD1");
    killed->Type("txtIDB3B0", "0000004001");
    const Watched watched(*killed);
    killed->Click("cmdIDWrite");
    const auto exitCode = watched.ExitCode();
    ASSERT_TRUE(exitCode) << "still running";
    EXPECT_EQ(*exitCode, 137u) << "not killed at the point but ended otherwise";

    EXPECT_EQ(Functions(standin), c.calls);
    EXPECT_EQ(standin.Tag(), c.tagWritten ? "T5577 00 00 00 0F A1 unlocked" : before);
    {
        const auto records = folder.Records();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(c.attempts));
        if (c.attempts == 1) {
            EXPECT_EQ(records[0].intent.id, (CardId{0, 0, 0, 0x0F, 0xA1}));
            ASSERT_EQ(records[0].outcome.has_value(), c.outcome);
            if (c.outcome) {
                EXPECT_TRUE(records[0].outcome->Succeeded(records[0].intent.id));
            }
        }
    }

    fs::remove(standin.journal());
    auto vorn = folder.Start();
    vorn->answerYes = false;
    vorn->Click("chkIDADD1");
    vorn->Type("txtIDB3B0", "0000004001");
    vorn->Operate("cmdIDWrite");
    EXPECT_FALSE(vorn->MessageText());
    const auto questions = vorn->Questions();
    if (!c.asked) {
        EXPECT_TRUE(questions.empty()) << questions.front();
        EXPECT_EQ(Calls(standin, "MF_Write").size(), 1u);
        EXPECT_EQ(standin.Tag(), "T5577 00 00 00 0F A1 unlocked");
        EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000004002");
        EXPECT_EQ(folder.Records().size(), 1u);
        return;
    }
    ASSERT_EQ(questions.size(), 1u);
    const std::string& question = questions[0];
    EXPECT_NE(question.find("000 / 0000004001"), std::string::npos) << question;
    EXPECT_EQ(question.find(NotKnown()) != std::string::npos, c.askNotKnown) << question;
    EXPECT_TRUE(question.ends_with("|No")) << question;
    EXPECT_TRUE(Calls(standin, "MF_Write").empty()) << "No sends nothing";
    EXPECT_EQ(vorn->Text("txtIDB3B0"), "0000004001");
    EXPECT_EQ(folder.Records().size(), 1u) << "No records nothing";
}

INSTANTIATE_TEST_SUITE_P(
    AtEachPoint, KilledDuringAWrite,
    ::testing::Combine(
        ::testing::Values(
            // The attempt's transaction never committed: no trace, the next write goes ahead.
            KillCase{"attempt-uncommitted", false, {}, false, 0, false, false, false},
            // Committed, then nothing sent: the register cannot tell, so it asks.
            KillCase{"attempt-committed", true, {}, false, 1, false, true, true},
            KillCase{"written", true, {"MF_Write", "MF_Getsnr"}, true, 1, false, true, true},
            // Killed before the buzzer: the outcome is on the disk all the same.
            KillCase{"outcome-committed", false, {"MF_Write"}, true, 1, true, true, false}),
        ::testing::Values(Kept::InAFile, Kept::OnAServer)),
    [](const auto& info) {
        std::string name;
        for (const char* p = std::get<KillCase>(info.param).point; *p; ++p) {
            if (*p != '-') name += *p;
        }
        return name + (std::get<Kept>(info.param) == Kept::InAFile ? "_File" : "_Server");
    });

// ---------------------------------------------------------------------------------------------
// Two programs on one register, each with a reader of its own, writing one range: each round
// both click Write with the same number, so that one writes it and the other is asked, answers
// No and types the next number, as a person at the second desk would.

// One desk: a program and its reader. The stand-in runs in the program's process, which gets a
// copy of this process's environment when it starts: each desk's variables are set just before.
struct Desk {
    explicit Desk(const ProgramFolder& folder) : vorn(folder.Start()) {
        vorn->answerYes = false;
        vorn->Click("chkIDADD1");
    }
    StandinFixture standin;
    std::unique_ptr<VornProcess> vorn;
    DWORD lastClick = 0;
};

// Clicks Write on both desks, the second click sent before the first window has taken its own,
// so that which attempt comes first is up to the two programs. A click right after another one
// in the same window is the second click of a double click, which the window drops: one click
// per double-click time and desk, as a person clicks.
void ClickWriteOnBoth(Desk& first, Desk& second) {
    for (Desk* desk : {&first, &second}) {
        while (desk->lastClick && GetTickCount() - desk->lastClick <= GetDoubleClickTime() + 20)
            Sleep(5);
    }
    for (Desk* desk : {&first, &second})
        SendNotifyMessageW(desk->vorn->Find("cmdIDWrite"), BM_CLICK, 0, 0);
    for (Desk* desk : {&first, &second}) {
        desk->vorn->Sync();
        desk->lastClick = GetTickCount();
    }
}

TEST(TwoProgramsOnOneRegister, WriteEachNumberOnceAndAskAboutTheOthers) {
    // Under Wine a window stays busy about two seconds after a question is answered, so each
    // round takes that long: two dozen keep the test near a minute.
    constexpr int kRounds = 24;
    constexpr std::uint32_t kFirst = 7001;
    ProgramFolder folder;
    SetEnv("MF1_STANDIN_DELAY_MS", "50");
    // The first desk's stand-in variables are set, its program started; then the second's.
    auto a = std::make_unique<Desk>(folder);
    a->standin.PutTag("T5577 00 00 00 00 00 unlocked");
    auto b = std::make_unique<Desk>(folder);
    b->standin.PutTag("T5577 00 00 00 00 00 unlocked");
    Desk* desks[] = {a.get(), b.get()};
    for (Desk* desk : desks) desk->vorn->Type("txtIDB3B0", std::to_string(kFirst));

    const DWORD start = GetTickCount();
    int bothBusy = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::size_t questionsBefore[2];
        for (int i = 0; i < 2; ++i) questionsBefore[i] = desks[i]->vorn->Questions().size();
        ClickWriteOnBoth(*desks[round % 2], *desks[1 - round % 2]);
        bothBusy += a->vorn->Busy() && b->vorn->Busy();
        int asked = 0;
        for (int i = 0; i < 2; ++i) {
            VornProcess& vorn = *desks[i]->vorn;
            vorn.WaitUntilIdle();
            ASSERT_FALSE(vorn.DialogWindow()) << vorn.MessageText().value_or("");
            if (vorn.Questions().size() == questionsBefore[i]) continue;
            ++asked;
            // The number stays after No: the person types the next one.
            const std::uint32_t shown =
                static_cast<std::uint32_t>(std::stoul(vorn.Text("txtIDB3B0")));
            vorn.Type("txtIDB3B0", std::to_string(shown + 1));
        }
        ASSERT_EQ(asked, 1) << "one desk writes the number, the other is asked";
    }
    const DWORD took = GetTickCount() - start;

    // Every number of the range was sent once, by one desk or the other, and took.
    std::map<std::uint32_t, int> sent;
    std::set<std::uint32_t> sentBy[2];
    for (int i = 0; i < 2; ++i) {
        for (const std::string& line : Calls(desks[i]->standin, "MF_Write")) {
            EXPECT_TRUE(line.ends_with(" status 0")) << line;
            ++sent[SentNumber(line)];
            sentBy[i].insert(SentNumber(line));
        }
        EXPECT_EQ(Calls(desks[i]->standin, "ControlBuzzer").size(), sentBy[i].size());
    }
    std::map<std::uint32_t, int> once;
    for (int i = 0; i < kRounds; ++i) once[kFirst + static_cast<std::uint32_t>(i)] = 1;
    EXPECT_EQ(sent, once);

    // The register holds one attempt per number, each written.
    std::map<std::uint32_t, int> recorded;
    for (const StoredRecord& stored : folder.Records()) {
        ++recorded[static_cast<std::uint32_t>(stored.intent.id.Number())];
        ASSERT_TRUE(stored.outcome) << stored.attempt;
        EXPECT_TRUE(stored.outcome->Succeeded(stored.intent.id)) << stored.attempt;
    }
    EXPECT_EQ(recorded, once);

    // Each question was about a number the other desk wrote, and No was its default.
    for (int i = 0; i < 2; ++i) {
        for (const std::string& question : desks[i]->vorn->Questions()) {
            const auto number = EarlierNumber(question);
            ASSERT_TRUE(number) << question;
            EXPECT_TRUE(sentBy[1 - i].contains(*number)) << question;
            EXPECT_TRUE(question.ends_with("|No")) << question;
        }
    }
    std::cout << kRounds << " rounds in " << took << " ms: " << sentBy[0].size() << " and "
              << sentBy[1].size() << " writes; both busy at once after the clicks in " << bothBusy
              << " rounds\n";
    UnsetEnv("MF1_STANDIN_DELAY_MS");
}

}  // namespace
}  // namespace vorn::testing
