// The promises that every register keeps, the file on this computer and the server that several
// desks share alike: the records as written, which earlier write of a credential counts, two
// writers of one range, and series jobs to be continued.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "postgres/postgres_register.h"
#include "register_records.h"
#include "sqlite_register.h"
#include "temp_folder.h"
#include "test_server.h"

namespace vorn {
namespace {

using testing::All;
using testing::Intent;
using testing::kA;
using testing::kB;
using testing::kWriter;
using testing::TempFolder;
using testing::TestServer;
using testing::Write;

// One register, opened as often as a test needs: each Open is a connection of its own.
class Store {
  public:
    virtual ~Store() = default;
    virtual std::unique_ptr<Register> Open(const RegisterWriter& writer) = 0;
};

class FileStore : public Store {
  public:
    std::unique_ptr<Register> Open(const RegisterWriter& writer) override {
        return std::make_unique<SqliteRegister>(folder_ / "register.sqlite3", writer);
    }

  private:
    TempFolder folder_;
};

// A database of its own, made by its owner; the desks log in with a role of their own that
// is only a member of vorn_desk.
class ServerStore : public Store {
  public:
    explicit ServerStore(const TestServer& server) : server_(server) {
        const std::string database = server.NewDatabase();
        postgres::PostgresRegister::Initialise(server.Owner(database));
        desk_ = server.Desk(server.NewLogin("vorn_desk"), database);
    }
    std::unique_ptr<Register> Open(const RegisterWriter& writer) override {
        return std::make_unique<postgres::PostgresRegister>(desk_, writer);
    }

  private:
    const TestServer& server_;
    std::string desk_;
};

enum class Kept { InAFile, OnAServer };

class RegisterContract : public ::testing::TestWithParam<Kept> {
  protected:
    void SetUp() override {
        if (GetParam() == Kept::OnAServer) {
            server_ = TestServer::Find();
            if (!server_) GTEST_SKIP() << "no test server (VORN_TEST_POSTGRES)";
        }
    }
    std::unique_ptr<Store> NewStore() {
        if (GetParam() == Kept::InAFile) return std::make_unique<FileStore>();
        return std::make_unique<ServerStore>(*server_);
    }

  private:
    std::optional<TestServer> server_;
};

TEST_P(RegisterContract, KeepsAttemptsAndOutcomesAcrossReopening) {
    const auto store = NewStore();
    WriteIntent full = Intent(kB, 1765550000123, View::WG26, "Northgate");
    full.tagType = TagType::EM4305;
    full.locked = true;
    {
        const auto opened = store->Open(kWriter);
        Register& reg = *opened;
        Write(reg, Intent(kA));
        Write(reg, full, WriteOutcome{0, ReadBack{0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}});
        EXPECT_TRUE(reg.Reserve(Intent(CardId{0, 0, 0, 0, 5}), std::nullopt).attempt);
    }
    const auto reopened = store->Open(RegisterWriter{"VORN V2", "2.0", "DESK-2"});
    const auto records = All(*reopened);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].intent.id, kA);
    EXPECT_EQ(records[0].edition, "VORN");
    EXPECT_EQ(records[0].version, "1.0");
    EXPECT_EQ(records[0].desk, "DESK-1");
    ASSERT_TRUE(records[0].outcome);
    EXPECT_FALSE(records[0].outcome->readBack);
    const StoredRecord& second = records[1];
    EXPECT_EQ(second.intent.timeUtcMs, 1765550000123);
    EXPECT_EQ(second.intent.tagType, TagType::EM4305);
    EXPECT_TRUE(second.intent.locked);
    EXPECT_EQ(second.intent.view, View::WG26);
    EXPECT_EQ(second.intent.site, "Northgate");
    EXPECT_EQ(second.intent.id, kB);
    ASSERT_TRUE(second.outcome && second.outcome->readBack);
    EXPECT_EQ(second.outcome->readBack->id, (CardId{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_GT(second.outcomeTimeUtcMs, 0);
    EXPECT_FALSE(records[2].outcome) << "an attempt without an outcome is kept as not known";
}

// The same rules as the write's own, in SQL: what counts as possibly on a tag, and which
// credential is the same at a door.
TEST_P(RegisterContract, FindsTheLatestEarlierWriteOfTheSameCredential) {
    const CardId wg26Twin{0, 0, 0xBC, 0x61, 0x4E};  // B2..B0 of kA, without B3's
    const ReadBack readOther{0, kB};
    struct Earlier {
        WriteIntent intent;
        std::optional<WriteOutcome> outcome;
    };
    struct Case {
        const char* name;
        std::vector<Earlier> earlier;
        WriteIntent now;
        std::optional<std::int64_t> accepted;
        std::optional<std::int64_t> found;  // the attempt asked about
        std::optional<CredentialMatch> match;
    };
    const Case cases[] = {
        {"none", {}, Intent(kA), {}, {}, {}},
        {"written",
         {{Intent(kA), WriteOutcome{}}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg34Number},
        {"not known",
         {{Intent(kA), std::nullopt}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg34Number},
        {"refused", {{Intent(kA), WriteOutcome{3, {}}}}, Intent(kA), {}, {}, {}},
        {"status outside 16 bits",
         {{Intent(kA), WriteOutcome{70000, {}}}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg34Number},
        {"read back failed",
         {{Intent(kA), WriteOutcome{0, ReadBack{1, {}}}}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg34Number},
        {"read back another tag",
         {{Intent(kA), WriteOutcome{0, readOther}}},
         Intent(kA),
         {},
         {},
         {}},
        {"another version byte",
         {{Intent(CardId{9, 0, 0xBC, 0x61, 0x4E}), WriteOutcome{}}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg34Number},
        {"WG26 twin, now in WG26",
         {{Intent(CardId{1, 7, 0xBC, 0x61, 0x4E}), WriteOutcome{}}},
         Intent(wg26Twin, 1, View::WG26),
         {},
         1,
         CredentialMatch::SameWg26FacilityAndCard},
        {"WG26 twin, earlier in WG26",
         {{Intent(CardId{0, 7, 0xBC, 0x61, 0x4E}, 1, View::WG26), WriteOutcome{}}},
         Intent(kA),
         {},
         1,
         CredentialMatch::SameWg26FacilityAndCard},
        {"B2..B0 the same, both WG34",
         {{Intent(CardId{0, 7, 0xBC, 0x61, 0x4E}), WriteOutcome{}}},
         Intent(kA),
         {},
         {},
         {}},
        {"another site",
         {{Intent(kA, 1, View::WG34, "Northgate"), WriteOutcome{}}},
         Intent(kA),
         {},
         {},
         {}},
        {"the latest of several, the clock set back",
         {{Intent(kA, 50), WriteOutcome{}},
          {Intent(kA, 20), std::nullopt},
          {Intent(kA, 90), WriteOutcome{3, {}}}},
         Intent(kA),
         {},
         2,
         CredentialMatch::SameWg34Number},
        {"accepted already", {{Intent(kA), WriteOutcome{}}}, Intent(kA), 1, {}, {}},
        {"a newer one than accepted",
         {{Intent(kA), WriteOutcome{}}, {Intent(kA), WriteOutcome{}}},
         Intent(kA),
         1,
         2,
         CredentialMatch::SameWg34Number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = NewStore();
        const auto opened = store->Open(kWriter);
        Register& reg = *opened;
        for (const Earlier& e : c.earlier) {
            const auto attempt = reg.Reserve(e.intent, std::numeric_limits<std::int64_t>::max());
            ASSERT_TRUE(attempt.attempt);
            if (e.outcome) reg.Complete(*attempt.attempt, *e.outcome);
        }
        const Reservation r = reg.Reserve(c.now, c.accepted);
        EXPECT_EQ(r.attempt.has_value(), !c.found.has_value())
            << "an attempt only when nothing is found";
        if (!c.found) continue;
        ASSERT_TRUE(r.earlier);
        EXPECT_EQ(r.earlier->attempt, *c.found);
        EXPECT_EQ(r.earlier->match, *c.match);
        EXPECT_EQ(r.earlier->desk, "DESK-1");
        EXPECT_EQ(reg.Count(), static_cast<std::int64_t>(c.earlier.size())) << "nothing recorded";
    }
}

// Two windows (here threads with connections of their own) writing one range at once: each
// number gets exactly one attempt; the other writer is told about it instead.
TEST_P(RegisterContract, TwoWritersOfOneRangeNeverBothRecordANumber) {
    const auto store = NewStore();
    constexpr int kNumbers = 150;
    std::vector<std::int64_t> told[2];
    const auto writeRange = [&](int writer) {
        const auto reg =
            store->Open(RegisterWriter{"VORN", "1.0", "DESK-" + std::to_string(writer)});
        for (int n = 1; n <= kNumbers; ++n) {
            const Reservation r = reg->Reserve(
                Intent(CardId{0, 0, 0, 0, static_cast<std::uint8_t>(n)}), std::nullopt);
            if (r.attempt) {
                reg->Complete(*r.attempt, WriteOutcome{});
            } else {
                told[writer].push_back(n);
            }
        }
    };
    std::thread a(writeRange, 0);
    std::thread b(writeRange, 1);
    a.join();
    b.join();
    const auto reg = store->Open(kWriter);
    std::multiset<int> numbers;
    for (const StoredRecord& record : All(*reg)) numbers.insert(record.intent.id.b0);
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kNumbers));
    for (int n = 1; n <= kNumbers; ++n) EXPECT_EQ(numbers.count(n), 1u) << n;
    EXPECT_EQ(told[0].size() + told[1].size(), static_cast<std::size_t>(kNumbers));
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterContract,
                         ::testing::Values(Kept::InAFile, Kept::OnAServer), [](const auto& info) {
                             return info.param == Kept::InAFile ? "File" : "Server";
                         });

}  // namespace
}  // namespace vorn
