// The connection to the PostgreSQL server as the register uses it, on this platform's client
// (libpq on Linux, ODBC and psqlODBC on Windows), against the test server (pg_cluster).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "postgres/sql_session.h"
#include "test_server.h"

namespace vorn::postgres {
namespace {

using Clock = std::chrono::steady_clock;

// Sessions get a five-second call timeout unless a test passes a shorter one.
std::unique_ptr<SqlSession> Open(const ConnectionString& where, int timeoutSeconds = 5) {
    return Connect(where, ConnectOptions{std::nullopt, timeoutSeconds});
}

std::string One(SqlSession& session, std::string_view sql, const std::vector<Value>& params = {}) {
    const std::vector<Row> rows = session.Run(sql, params);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "<none>" : *rows[0][0];
}

// Uses the steady clock, so changes to the wall clock cannot distort the timeouts being measured.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class SqlSessionTest : public ::testing::Test {
  protected:
    // Each test gets a fresh database holding an empty numbers table; when Find returns no server,
    // the test is skipped rather than failed.
    void SetUp() override {
        server_ = testing::TestServer::Find();
        if (!server_) GTEST_SKIP() << "no test server (VORN_TEST_POSTGRES)";
        database_ = server_->NewDatabase();
        server_->Run(database_, "CREATE TABLE numbers (n integer PRIMARY KEY)");
    }

    // vorn_owner over TLS, checked against the test CA, its password from the password file.
    ConnectionString Owner() const {
        // With sslmode verify-full, the client checks the server's certificate against sslrootcert
        // and also checks the host name, so "localhost" has to match that certificate.
        ConnectionString where;
        where.Set("host", "localhost");
        where.Set("port", server_->Value("PG_PORT"));
        where.Set("dbname", database_);
        where.Set("user", server_->Value("PG_OWNER"));
        where.Set("sslmode", "verify-full");
        where.Set("sslrootcert", server_->File("PG_CA_FILE"));
        where.Set("passfile", server_->File("PG_PASSFILE"));
        return where;
    }
    std::unique_ptr<SqlSession> Open() const { return postgres::Open(Owner()); }

    // The numbers as another connection sees them.
    std::string Committed() const {
        return One(*Open(),
                   "SELECT coalesce(string_agg(n::text, ',' ORDER BY n), '') FROM numbers");
    }
    static std::string Insert(int n) {
        return "INSERT INTO numbers VALUES (" + std::to_string(n) + ")";
    }

    std::optional<testing::TestServer> server_;
    std::string database_;
};

TEST_F(SqlSessionTest, ParametersAndColumnsComeBackAsTheyWent) {
    const auto session = Open();
    // Covers SQL NULL, an empty string that must not turn into NULL, multi-byte UTF-8, a value
    // long enough to need more than one column read, and quotes and backslashes that must pass
    // unescaped.
    const Value values[] = {
        std::nullopt,
        std::string(),
        std::string("吉林市第一实验室 café 😀"),
        std::string(3000, 'x') + "界",  // longer than one read of a column
        std::string("it's \\ \"quoted\""),
    };
    for (const Value& value : values) {
        // ? is the parameter placeholder; the ::text cast fixes the parameter's type on the
        // server.
        const std::vector<Row> rows = session->Run("SELECT ?::text", {value});
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 1u);
        EXPECT_EQ(rows[0][0], value) << (value ? value->substr(0, 40) : "NULL");
    }
    // 1099511627775 is 2^40 − 1, so the sum 1099511627776 only comes back right if the value
    // travels beyond the 32-bit range.
    EXPECT_EQ(One(*session, "SELECT ?::bigint + 1", {"1099511627775"}), "1099511627776");
    const std::vector<Row> rows = session->Run(
        "SELECT g, g * 10, NULL FROM generate_series(1, 3) g WHERE g >= ?::integer", {"2"});
    EXPECT_EQ(rows, (std::vector<Row>{{"2", "20", std::nullopt}, {"3", "30", std::nullopt}}));
    // A statement without a result set yields no rows.
    EXPECT_TRUE(session->Run(Insert(1)).empty());
}

TEST_F(SqlSessionTest, OnlyCommittedWorkStays) {
    const auto session = Open();
    session->Begin();
    session->Run(Insert(1));
    session->Rollback();
    // Insert 1 was rolled back. Insert 2 stays invisible to the other connection until Commit.
    session->Begin();
    session->Run(Insert(2));
    EXPECT_EQ(Committed(), "");
    session->Commit();
    session->Run(Insert(3));  // outside a transaction: at once
    EXPECT_EQ(Committed(), "2,3");
}

// Division by zero fails with SQLSTATE 22012. Commit then has to throw, so insert 1 is never
// saved. The session is not broken by this: insert 2 runs afterwards with no transaction open.
TEST_F(SqlSessionTest, AFailedStatementFailsItsTransaction) {
    const auto session = Open();
    session->Begin();
    session->Run(Insert(1));
    try {
        session->Run("SELECT 1 / ?::integer", {"0"});
        ADD_FAILURE() << "divided by zero";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.failure(), Failure::Other);
        EXPECT_EQ(error.sqlState(), "22012") << error.what();
    }
    EXPECT_THROW(session->Commit(), SqlError);
    EXPECT_EQ(Committed(), "");
    EXPECT_FALSE(session->Broken());
    session->Run(Insert(2));
    EXPECT_EQ(Committed(), "2");
}

TEST_F(SqlSessionTest, ACutConnectionIsLostAndCommitsNothing) {
    const auto session = Open();
    // The backend pid lets a second connection end this session's server process;
    // pg_terminate_backend returns true, which the cast turns into "1".
    const std::string pid = One(*session, "SELECT pg_backend_pid()");
    session->Begin();
    session->Run(Insert(1));
    EXPECT_EQ(One(*Open(), "SELECT pg_terminate_backend(?::integer)::integer", {pid}), "1");
    try {
        session->Run(Insert(2));
        ADD_FAILURE() << "ran on a cut connection";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.failure(), Failure::Lost) << error.what();
    }
    // Once the connection is lost, Broken reports it and Commit fails as Lost too; the pending
    // insert 1 never reaches the table.
    EXPECT_TRUE(session->Broken());
    try {
        session->Commit();
        ADD_FAILURE() << "committed on a cut connection";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.failure(), Failure::Lost) << error.what();
    }
    EXPECT_EQ(Committed(), "");
}

TEST_F(SqlSessionTest, ACallThatTakesTooLongTimesOutAndBreaksTheSession) {
    // A one-second timeout against a twenty-second sleep: the call has to give up well within ten
    // seconds and leave the session broken.
    auto session = postgres::Open(Owner(), 1);
    const auto start = Clock::now();
    try {
        session->Run("SELECT pg_sleep(20)");
        ADD_FAILURE() << "waited for the whole sleep";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.failure(), Failure::TimedOut) << error.what();
    }
    EXPECT_LT(Seconds(start), 10.0);
    EXPECT_TRUE(session->Broken());
    const auto closing = Clock::now();
    // Destroying the session must not wait for the server to finish the sleep; five seconds is the
    // allowance.
    session.reset();  // without waiting for the sleep
    EXPECT_LT(Seconds(closing), 5.0);
}

TEST_F(SqlSessionTest, ClosingInATransactionEndsTheConnectionWithoutItsWork) {
    ConnectionString where = Owner();
    where.Set("application_name", database_);
    auto session = postgres::Open(where);
    session->Begin();
    session->Run(Insert(1));
    session.reset();
    // The server notices a closed connection a moment after the client has gone.
    const auto observer = Open();
    const auto start = Clock::now();
    std::string left;
    // Polls every 50 ms, for up to about five seconds, until no connection with that name is left.
    for (;;) {
        left =
            One(*observer, "SELECT count(*) FROM pg_stat_activity WHERE application_name = ?::text",
                {database_});
        if (left == "0" || Seconds(start) > 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(Committed(), "");
}

}  // namespace
}  // namespace vorn::postgres
