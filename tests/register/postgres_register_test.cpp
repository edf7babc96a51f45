// What only a register on a server has to get right: the roles, the schema's version, a server
// that cannot be reached or refuses the login, the password, TLS, and a connection lost in the
// middle of a write.
#include "postgres/postgres_register.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "postgres/sql_session.h"
#include "silent_listener.h"
#include "temp_folder.h"
#include "test_server.h"

namespace vorn::postgres {
namespace {

using vorn::testing::TestServer;

const RegisterWriter kDesk{"VORN", "1.0", "DESK-7"};

WriteIntent Intent(std::uint8_t low) {
    WriteIntent intent;
    intent.timeUtcMs = 1765550000000;
    intent.id = CardId{0, 0, 0, 0, low};
    return intent;
}

class ServerRegister : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = TestServer::Find();
        if (!server_) GTEST_SKIP() << "no test server (VORN_TEST_POSTGRES)";
        database_ = server_->NewDatabase();
    }
    // The register made in this test's database; a desk login's connection string.
    std::string MadeWithDesk() {
        EXPECT_TRUE(PostgresRegister::Initialise(server_->Owner(database_)));
        desk_ = server_->NewLogin("vorn_desk");
        return server_->Desk(desk_, database_);
    }
    // The failure of one statement run as `connection`'s user; nothing when it worked.
    std::optional<Failure> Refusal(const std::string& connection, const std::string& sql) {
        try {
            Connect(ConnectionString::Parse(connection), {})->Run(sql);
            return std::nullopt;
        } catch (const SqlError& error) {
            return error.failure();
        }
    }

    std::optional<TestServer> server_;
    std::string database_;
    std::string desk_;
};

TEST_F(ServerRegister, IsMadeOnceByItsOwnerAndDesksMayOnlyAddAndRead) {
    const std::string desk = MadeWithDesk();
    EXPECT_FALSE(PostgresRegister::Initialise(server_->Owner(database_))) << "already made";
    PostgresRegister reg(desk, kDesk);
    const auto attempt = reg.Reserve(Intent(1), std::nullopt).attempt;
    ASSERT_TRUE(attempt);
    reg.Complete(*attempt, WriteOutcome{});
    reg.CheckIntegrity();

    const char* const refusedToDesks[] = {
        "UPDATE vorn.attempts SET desk = 'elsewhere'",
        "DELETE FROM vorn.outcomes",
        "TRUNCATE vorn.jobs CASCADE",
        "DROP TABLE vorn.job_states",
        "CREATE TABLE vorn.notes (note text)",
        "INSERT INTO vorn.register_info VALUES (1, 1)",
        "DROP TRIGGER attempts_never_changed ON vorn.attempts",
    };
    for (const char* sql : refusedToDesks) {
        EXPECT_EQ(Refusal(desk, sql), Failure::NoPermission) << sql;
    }
    // Not even the owner changes a record: the triggers refuse it.
    const std::string owner = server_->Owner(database_);
    for (const char* sql : {"UPDATE vorn.attempts SET desk = 'elsewhere'",
                            "DELETE FROM vorn.outcomes", "TRUNCATE vorn.outcomes"}) {
        EXPECT_EQ(Refusal(owner, sql), Failure::NoPermission) << sql;
    }
    EXPECT_EQ(reg.Count(), 1);

    // A register whose triggers someone dropped no longer passes its check.
    ASSERT_EQ(Refusal(owner, "DROP TRIGGER outcomes_never_changed ON vorn.outcomes"), std::nullopt);
    try {
        reg.CheckIntegrity();
        ADD_FAILURE() << "the check passed";
    } catch (const RegisterError& error) {
        EXPECT_EQ(error.problem(), RegisterProblem::Damaged);
    }
}

TEST_F(ServerRegister, ADatabaseWithoutItOrWithANewerOneIsRefusedBeforeAnyRecord) {
    const std::string login = server_->NewLogin("");
    PostgresRegister bare(server_->Desk(login, database_), kDesk);
    try {
        bare.Reserve(Intent(1), std::nullopt);
        ADD_FAILURE() << "reserved in a database without a register";
    } catch (const RegisterError& error) {
        EXPECT_EQ(error.problem(), RegisterProblem::NotInitialised) << error.what();
    }

    const std::string desk = MadeWithDesk();
    server_->Run(database_, "INSERT INTO vorn.register_info VALUES (2, 1)");
    PostgresRegister reg(desk, kDesk);
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0) reg.Reserve(Intent(1), std::nullopt);
            if (i == 1) PostgresRegister::Initialise(server_->Owner(database_));
            ADD_FAILURE() << "a newer register was used";
        } catch (const RegisterError& error) {
            EXPECT_EQ(error.problem(), RegisterProblem::MadeByNewerVersion) << error.what();
        }
    }
    const auto count = Connect(ConnectionString::Parse(server_->Owner(database_)), {})
                           ->Run("SELECT count(*) FROM vorn.attempts");
    EXPECT_EQ(count.at(0).at(0), "0") << "nothing was recorded";
}

TEST_F(ServerRegister, RefusesTheWriteNamingTheServerAndTheCause) {
    const std::string desk = MadeWithDesk();
    const std::string host = server_->Value("PG_HOST");
    const std::string port = server_->Value("PG_PORT");
    const vorn::testing::SilentListener silent;
    struct Case {
        std::string name;
        std::string connection;
        RegisterProblem problem;
    };
    const std::string login = " user=" + desk_ + " dbname=" + database_;
    const Case cases[] = {
        {"nothing listens", "postgresql://desk@127.0.0.1:1/cards",
         RegisterProblem::ServerUnreachable},
        {"no such host", "postgresql://desk@no-such-host.invalid/cards",
         RegisterProblem::ServerUnreachable},
        {"never answers", "host=127.0.0.1 port=" + std::to_string(silent.port()) + login,
         RegisterProblem::ServerTimedOut},
        {"wrong password", "host=" + host + " port=" + port + login + " password=wrong",
         RegisterProblem::LoginRefused},
        {"no such database",
         "host=" + host + " port=" + port + " user=" + desk_ +
             " dbname=nothing_here password=" + TestServer::DeskPassword(),
         RegisterProblem::LoginRefused},
        {"no password", "host=" + host + " port=" + port + login + " passfile=/nonexistent",
         RegisterProblem::PasswordNeeded},
        {"certificate of another CA",
         "host=localhost port=" + port + login + " password=" + TestServer::DeskPassword() +
             " sslmode=verify-full sslrootcert=" + server_->File("PG_OTHER_CA_FILE"),
         RegisterProblem::TlsRefused},
        {"a misspelt option", "postgresql://desk@127.0.0.1/cards?sslmod=require",
         RegisterProblem::BadConnectionString},
        {"a password in a bad string", "postgresql://desk:hunter2@127.0.0.1/cards?x=%zz",
         RegisterProblem::BadConnectionString},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostgresRegisterSettings settings;
        settings.timeoutSeconds = 2;
        PostgresRegister reg(c.connection, kDesk, settings);
        const auto start = std::chrono::steady_clock::now();
        try {
            reg.Reserve(Intent(1), std::nullopt);
            ADD_FAILURE() << "reserved";
        } catch (const RegisterError& error) {
            EXPECT_EQ(error.problem(), c.problem) << error.what();
            if (c.problem != RegisterProblem::BadConnectionString) {
                EXPECT_EQ(error.path(), ConnectionString::Parse(c.connection).Describe());
            }
            EXPECT_EQ(std::string(error.what()).find("wrong"), std::string::npos);
            EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8))
            << "a server that does not answer holds a write a few seconds, not for ever";
    }
    PostgresRegister nothingWritten(desk, kDesk);
    EXPECT_EQ(nothingWritten.Count(), 0);

    // The TLS that verify-full asks for, with the server's own CA.
    PostgresRegister verified("host=localhost port=" + port + login +
                                  " password=" + TestServer::DeskPassword() +
                                  " sslmode=verify-full sslrootcert=" + server_->File("PG_CA_FILE"),
                              kDesk);
    EXPECT_TRUE(verified.Reserve(Intent(1), std::nullopt).attempt);
}

// Another session holds the attempts longer than a desk waits: the write is refused in a few
// seconds, nothing recorded, rather than the desk hanging on the lock.
TEST_F(ServerRegister, ALockHeldTooLongRefusesTheWriteInSeconds) {
    const std::string desk = MadeWithDesk();
    const auto holder = Connect(ConnectionString::Parse(server_->Owner(database_)), {});
    holder->Begin();
    holder->Run("LOCK TABLE vorn.attempts IN ACCESS EXCLUSIVE MODE");
    PostgresRegisterSettings settings;
    settings.timeoutSeconds = 2;
    PostgresRegister reg(desk, kDesk, settings);
    const auto start = std::chrono::steady_clock::now();
    try {
        reg.Reserve(Intent(1), std::nullopt);
        ADD_FAILURE() << "reserved past the lock";
    } catch (const RegisterError& error) {
        EXPECT_EQ(error.problem(), RegisterProblem::ServerTimedOut) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    holder->Rollback();
    EXPECT_TRUE(reg.Reserve(Intent(1), std::nullopt).attempt) << "the next write goes through";
    EXPECT_EQ(reg.Count(), 1);
}

TEST_F(ServerRegister, AsksForAPasswordThatNoFileGivesAndKeepsItOnlyInMemory) {
    MadeWithDesk();
    const std::string bare = server_->WithoutPassword(desk_, database_) + " passfile=/nonexistent";
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        std::optional<RegisterProblem> problem;
    };
    const Case cases[] = {
        {"typed", {TestServer::DeskPassword()}, std::nullopt},
        {"declined", {std::nullopt}, RegisterProblem::PasswordNeeded},
        {"wrong", {std::string("wrong")}, RegisterProblem::LoginRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        PostgresRegisterSettings settings;
        settings.askPassword = [&](const std::string& where) {
            EXPECT_EQ(where, ConnectionString::Parse(bare).Describe());
            return c.answers[std::min<std::size_t>(asked++, c.answers.size() - 1)];
        };
        PostgresRegister reg(bare, kDesk, settings);
        try {
            EXPECT_TRUE(reg.Reserve(Intent(1), std::nullopt).attempt);
            EXPECT_FALSE(c.problem) << "connected";
            // The next call, and a second connection, use the password typed.
            reg.Count();
            reg.OpenAnother()->Count();
            EXPECT_EQ(asked, 1);
        } catch (const RegisterError& error) {
            ASSERT_TRUE(c.problem) << error.what();
            EXPECT_EQ(error.problem(), *c.problem);
        }
    }
}

#ifndef _WIN32
// The desk's password file, as PostgreSQL's own programs read it. (Under Wine the driver reads
// the Unix environment of the Wine process, which a test cannot change from inside.)
TEST_F(ServerRegister, ReadsThePasswordFromThePasswordFile) {
    MadeWithDesk();
    vorn::testing::TempFolder folder;
    const auto file = folder / "pgpass";
    {
        std::ofstream out(file);
        out << "*:" << server_->Value("PG_PORT") << ":*:" << desk_ << ":"
            << TestServer::DeskPassword() << "\n";
    }
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    PostgresRegisterSettings settings;
    settings.askPassword = [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "asked although the password file has it";
        return std::nullopt;
    };
    PostgresRegister reg(server_->WithoutPassword(desk_, database_) + " passfile=" + file.string(),
                         kDesk, settings);
    EXPECT_TRUE(reg.Reserve(Intent(1), std::nullopt).attempt);
}
#endif

// The server cuts the connection after the attempt's commit, while the tag is being written:
// the outcome cannot be recorded, the attempt stays not known, and the next writer of that
// credential, at any desk, is asked about it, naming this desk.
TEST_F(ServerRegister, AConnectionLostAfterTheAttemptLeavesItNotKnown) {
    const std::string desk = MadeWithDesk();
    PostgresRegister reg(desk, kDesk);
    const auto attempt = reg.Reserve(Intent(5), std::nullopt).attempt;
    ASSERT_TRUE(attempt);
    server_->Run(
        database_,
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + desk_ + "'");
    try {
        reg.Complete(*attempt, WriteOutcome{});
        ADD_FAILURE() << "the outcome was recorded over a cut connection";
    } catch (const RegisterError& error) {
        EXPECT_EQ(error.problem(), RegisterProblem::ConnectionLost) << error.what();
    }
    PostgresRegister other(desk, RegisterWriter{"VORN", "1.0", "DESK-8"});
    const Reservation asked = other.Reserve(Intent(5), std::nullopt);
    ASSERT_TRUE(asked.earlier);
    EXPECT_EQ(asked.earlier->attempt, *attempt);
    EXPECT_FALSE(asked.earlier->outcome);
    EXPECT_EQ(asked.earlier->desk, "DESK-7");
    // The desk that lost its connection makes a new one for its next write.
    EXPECT_TRUE(reg.Reserve(Intent(6), std::nullopt).attempt);
}

}  // namespace
}  // namespace vorn::postgres
