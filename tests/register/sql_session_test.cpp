// The connection to the PostgreSQL server as the register uses it, on this platform's client
// (libpq on Linux, ODBC and psqlODBC on Windows), against the test server (pg_cluster).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "postgres/sql_session.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vorn::postgres {
namespace {

using Clock = std::chrono::steady_clock;

// cluster.env of the test server, named by VORN_TEST_POSTGRES.
std::string Cluster(const std::string& key) {
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> read;
        const char* file = std::getenv("VORN_TEST_POSTGRES");
        std::ifstream in(file ? file : "");
        for (std::string line; std::getline(in, line);) {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) read[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return read;
    }();
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// vorn_owner over TLS, checked against the test CA, its password from the password file.
ConnectionString Owner() {
    ConnectionString where;
    where.Set("host", "localhost");
    where.Set("port", Cluster("PG_PORT"));
    where.Set("dbname", Cluster("PG_DATABASE"));
    where.Set("user", Cluster("PG_OWNER"));
    where.Set("sslmode", "verify-full");
    where.Set("sslrootcert", Cluster("PG_CA_FILE"));
    where.Set("passfile", Cluster("PG_PASSFILE"));
    return where;
}

std::unique_ptr<SqlSession> Open(const ConnectionString& where = Owner(), int timeoutSeconds = 5) {
    return Connect(where, ConnectOptions{std::nullopt, timeoutSeconds});
}

std::string One(SqlSession& session, std::string_view sql, const std::vector<Value>& params = {}) {
    const std::vector<Row> rows = session.Run(sql, params);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "<none>" : *rows[0][0];
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A port where the system completes every handshake and nobody ever answers.
class SilentPort {
  public:
    SilentPort() {
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(socket_, 8);
#ifdef _WIN32
        int length = sizeof address;
#else
        socklen_t length = sizeof address;
#endif
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() {
#ifdef _WIN32
        closesocket(socket_);
        WSACleanup();
#else
        close(socket_);
#endif
    }
    int port() const { return port_; }

  private:
#ifdef _WIN32
    SOCKET socket_;
#else
    int socket_;
#endif
    int port_ = 0;
};

class SqlSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Cluster("PG_PORT").empty()) << "no test server: run through ctest";
        std::random_device random;
        table_ = "session_test_" + std::to_string(random() % 1000000000);
        Open()->Run("CREATE TABLE " + table_ + " (n integer PRIMARY KEY)");
    }
    void TearDown() override {
        if (!Cluster("PG_PORT").empty()) Open()->Run("DROP TABLE IF EXISTS " + table_);
    }
    // The table's numbers as another connection sees them.
    std::string Committed() {
        return One(*Open(),
                   "SELECT coalesce(string_agg(n::text, ',' ORDER BY n), '') FROM " + table_);
    }
    std::string Insert(int n) {
        return "INSERT INTO " + table_ + " VALUES (" + std::to_string(n) + ")";
    }

    std::string table_;
};

TEST_F(SqlSessionTest, ConnectingFailsWithWhatTheUserCanFix) {
    struct Case {
        const char* what;
        std::string keyword, value;
        std::optional<std::string> password;
        Failure expected;
    };
    const Case cases[] = {
        {"a wrong password", "", "", "wrong", Failure::LoginRefused},
        {"no such database", "dbname", "vorn_nowhere", std::nullopt, Failure::LoginRefused},
        {"no password anywhere", "passfile", "/nonexistent/pgpass", std::nullopt,
         Failure::PasswordNeeded},
        {"a server certificate of another CA", "sslrootcert", Cluster("PG_OTHER_CA_FILE"),
         std::nullopt, Failure::TlsRefused},
        {"nothing listening", "port", "1", std::nullopt, Failure::Unreachable},
    };
    for (const Case& c : cases) {
        ConnectionString where = Owner();
        if (!c.keyword.empty()) where.Set(c.keyword, c.value);
        try {
            Connect(where, ConnectOptions{c.password, 5});
            ADD_FAILURE() << c.what << ": connected";
        } catch (const SqlError& error) {
            EXPECT_EQ(error.failure(), c.expected) << c.what << ": " << error.what();
        }
    }
}

TEST_F(SqlSessionTest, AServerThatNeverAnswersTimesOut) {
    const SilentPort silent;
    ConnectionString where = Owner();
    where.Set("host", "127.0.0.1");
    where.Set("port", std::to_string(silent.port()));
    const auto start = Clock::now();
    try {
        Open(where, 2);
        ADD_FAILURE() << "connected to a port that never answers";
    } catch (const SqlError& error) {
        EXPECT_EQ(error.failure(), Failure::TimedOut) << error.what();
    }
    EXPECT_LT(Seconds(start), 15.0);  // else it would wait for ever
}

TEST_F(SqlSessionTest, ParametersAndColumnsComeBackAsTheyWent) {
    const auto session = Open();
    const Value values[] = {
        std::nullopt,
        std::string(),
        std::string("吉林市第一实验室 café 😀"),
        std::string(3000, 'x') + "界",  // longer than one read of a column
        std::string("it's \\ \"quoted\""),
    };
    for (const Value& value : values) {
        const std::vector<Row> rows = session->Run("SELECT ?::text", {value});
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 1u);
        EXPECT_EQ(rows[0][0], value) << (value ? value->substr(0, 40) : "NULL");
    }
    EXPECT_EQ(One(*session, "SELECT ?::bigint + 1", {"1099511627775"}), "1099511627776");
    const std::vector<Row> rows = session->Run(
        "SELECT g, g * 10, NULL FROM generate_series(1, 3) g WHERE g >= ?::integer", {"2"});
    EXPECT_EQ(rows, (std::vector<Row>{{"2", "20", std::nullopt}, {"3", "30", std::nullopt}}));
    EXPECT_TRUE(session->Run(Insert(1)).empty());
}

TEST_F(SqlSessionTest, OnlyCommittedWorkStays) {
    const auto session = Open();
    session->Begin();
    session->Run(Insert(1));
    session->Rollback();
    session->Begin();
    session->Run(Insert(2));
    EXPECT_EQ(Committed(), "");
    session->Commit();
    session->Run(Insert(3));  // outside a transaction: at once
    EXPECT_EQ(Committed(), "2,3");
}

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
    auto session = Open(Owner(), 1);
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
    session.reset();  // without waiting for the sleep
    EXPECT_LT(Seconds(closing), 5.0);
}

TEST_F(SqlSessionTest, ClosingInATransactionEndsTheConnectionWithoutItsWork) {
    ConnectionString where = Owner();
    where.Set("application_name", table_);
    auto session = Open(where);
    session->Begin();
    session->Run(Insert(1));
    session.reset();
    // The server notices a closed connection a moment after the client has gone.
    const auto observer = Open();
    const auto start = Clock::now();
    std::string left;
    for (;;) {
        left =
            One(*observer, "SELECT count(*) FROM pg_stat_activity WHERE application_name = ?::text",
                {table_});
        if (left == "0" || Seconds(start) > 5) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(Committed(), "");
}

}  // namespace
}  // namespace vorn::postgres
