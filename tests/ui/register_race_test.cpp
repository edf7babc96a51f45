// Real processes on one register, a file or a server's: two writers of one range at once, and a
// writer killed at each point of a write. Each process is the write of the window with the real
// register (write_racer), so what is tested is the store's locking and durability between
// processes, desks in the server's case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "postgres/postgres_register.h"
#include "register_location.h"
#include "temp_folder.h"
#include "test_server.h"

extern char** environ;

namespace vorn {
namespace {

using testing::TempFolder;
using testing::TestServer;

struct Racer {
    pid_t pid = 0;
    std::filesystem::path output;
};

// Starts write_racer with its output in a file; `killAt` names a kill point, or is empty.
Racer Start(const std::string& reg, long long first, long long count,
            const std::filesystem::path& output, const std::string& killAt = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("VORN_TEST_KILL_AT=", 0) != 0) env.emplace_back(*e);
    }
    if (!killAt.empty()) env.push_back("VORN_TEST_KILL_AT=" + killAt);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{WRITE_RACER, reg, std::to_string(first), std::to_string(count)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string errors = output.string() + ".errors";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Racer racer{0, output};
    EXPECT_EQ(posix_spawn(&racer.pid, WRITE_RACER, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return racer;
}

// The wait status of the racer.
int Wait(const Racer& racer) {
    int status = 0;
    waitpid(racer.pid, &status, 0);
    return status;
}

// What the racer printed: "W" and "Q" lines, by number.
std::map<std::string, std::vector<long long>> Lines(const Racer& racer) {
    std::map<std::string, std::vector<long long>> lines;
    std::ifstream in(racer.output);
    std::string kind;
    long long n;
    while (in >> kind >> n) lines[kind].push_back(n);
    return lines;
}

enum class Kept { InAFile, OnAServer };

// A new register for each case: a file, or a database of its own on the test server with a desk
// login that may only add and read.
class RegisterRace : public ::testing::TestWithParam<Kept> {
  protected:
    void SetUp() override {
        if (GetParam() == Kept::OnAServer) {
            server_ = TestServer::Find();
            if (!server_) GTEST_SKIP() << "no test server (VORN_TEST_POSTGRES)";
        }
    }
    std::string NewRegister(const TempFolder& folder) {
        if (GetParam() == Kept::InAFile) return (folder / "register.sqlite3").string();
        const std::string database = server_->NewDatabase();
        postgres::PostgresRegister::Initialise(server_->Owner(database));
        return server_->Desk(server_->NewLogin("vorn_desk"), database);
    }
    static std::vector<StoredRecord> Records(const std::string& reg) {
        const RegisterLocation location =
            GetParam() == Kept::InAFile ? RegisterLocation{reg, {}} : RegisterLocation{{}, reg};
        std::vector<StoredRecord> records;
        OpenRegister(location, RegisterWriter{"VORN", "test", "TEST"})
            ->ForEach([&](const StoredRecord& record) { records.push_back(record); });
        return records;
    }

  private:
    std::optional<TestServer> server_;
};

TEST_P(RegisterRace, TwoProcessesWritingOneRangeNeverBothWriteANumber) {
    TempFolder folder;
    const std::string reg = NewRegister(folder);
    constexpr long long kFirst = 6001, kCount = 300;
    const Racer a = Start(reg, kFirst, kCount, folder / "a.txt");
    const Racer b = Start(reg, kFirst, kCount, folder / "b.txt");
    const int statusA = Wait(a), statusB = Wait(b);
    ASSERT_EQ(statusA, 0) << testing::ReadBytes(folder / "a.txt.errors");
    ASSERT_EQ(statusB, 0) << testing::ReadBytes(folder / "b.txt.errors");

    std::map<long long, int> written;
    std::map<long long, int> asked;
    for (const Racer& racer : {a, b}) {
        auto lines = Lines(racer);
        for (long long n : lines["W"]) ++written[n];
        for (long long n : lines["Q"]) ++asked[n];
    }
    for (long long n = kFirst; n < kFirst + kCount; ++n) {
        EXPECT_EQ(written[n], 1) << n << " was sent to a tag " << written[n] << " times";
        EXPECT_EQ(asked[n], 1) << "the other writer is asked about " << n;
    }
    std::map<long long, int> attempts;
    for (const StoredRecord& record : Records(reg)) {
        ++attempts[static_cast<long long>(record.intent.id.Number())];
        EXPECT_TRUE(record.outcome && record.outcome->Succeeded(record.intent.id));
    }
    EXPECT_EQ(attempts.size(), static_cast<std::size_t>(kCount));
    for (const auto& [n, count] : attempts) EXPECT_EQ(count, 1) << n;
}

// Killed anywhere after the attempt's commit, the write leaves an attempt that the next writer
// of the number is asked about; killed before it, nothing.
TEST_P(RegisterRace, AWriterKilledAtEachPointLeavesATraceThatTheNextOneIsAskedAbout) {
    const struct {
        const char* killAt;
        bool reachedTheTag;
        bool attempt;
        bool outcome;
    } cases[] = {
        {"attempt-uncommitted", false, false, false},
        {"attempt-committed", false, true, false},
        {"written", true, true, false},
        {"outcome-committed", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killAt);
        TempFolder folder;
        const std::string reg = NewRegister(folder);
        const Racer killed = Start(reg, 4001, 1, folder / "killed.txt", c.killAt);
        const int status = Wait(killed);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(Lines(killed)["W"].size(), c.reachedTheTag ? 1u : 0u);

        const std::vector<StoredRecord> records = Records(reg);
        ASSERT_EQ(records.size(), c.attempt ? 1u : 0u);
        if (c.attempt) {
            EXPECT_EQ(records[0].outcome.has_value(), c.outcome);
        }

        const Racer next = Start(reg, 4001, 1, folder / "next.txt");
        ASSERT_EQ(Wait(next), 0);
        auto lines = Lines(next);
        EXPECT_EQ(lines["Q"].size(), c.attempt ? 1u : 0u) << "asked about 4001";
        EXPECT_EQ(lines["W"].size(), c.attempt ? 0u : 1u) << "No sends nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterRace, ::testing::Values(Kept::InAFile, Kept::OnAServer),
                         [](const auto& info) {
                             return info.param == Kept::InAFile ? "File" : "Server";
                         });

}  // namespace
}  // namespace vorn
