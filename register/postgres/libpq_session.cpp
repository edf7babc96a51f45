// The server register's connection on Linux: Debian's libpq.
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <map>

#include "sql_session.h"

namespace vorn::postgres {
namespace {

// Strips trailing newlines and spaces; a null message becomes an empty string.
std::string Trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// `?` markers become libpq's `$1`, `$2`... The register's SQL has no `?` inside literals.
std::string Numbered(std::string_view sql) {
    std::string out;
    // Numbering runs across the whole text, so "a = ? and b = ?" becomes "a = $1 and b = $2".
    int next = 1;
    for (const char c : sql) {
        if (c == '?') {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

// Result frees a PGresult through PQclear when it leaves scope, including while an exception
// unwinds.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class LibpqSession : public SqlSession {
  public:
    LibpqSession(PGconn* connection, int timeoutSeconds)
        : connection_(connection), timeout_(std::chrono::seconds(timeoutSeconds)) {}
    // The session owns the connection from construction on, and PQfinish closes it.
    ~LibpqSession() override { PQfinish(connection_); }

    std::vector<Row> Run(std::string_view sql, const std::vector<Value>& params) override {
        return Rows(Execute(sql, params));
    }

    void Begin() override { Execute("BEGIN", {}); }

    void Commit() override {
        const Result result = Execute("COMMIT", {});
        // COMMIT of a transaction that already failed answers ROLLBACK, without an error.
        if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0) {
            throw SqlError(Failure::Other, "the server rolled the transaction back");
        }
    }

    // Skipped on a broken connection. A SqlError here marks the session broken instead of
    // escaping.
    void Rollback() noexcept override {
        if (Broken()) return;
        try {
            Execute("ROLLBACK", {});
        } catch (const SqlError&) {
            broken_ = true;
        }
    }

    // True after a failure this session recorded, or when libpq reports the connection down. Once
    // true, every Execute fails with Lost before sending.
    bool Broken() const override { return broken_ || PQstatus(connection_) != CONNECTION_OK; }

  private:
    [[noreturn]] void FailConnection(Failure failure, const std::string& message) {
        broken_ = true;
        throw SqlError(failure, message);
    }

    // A send failure of no recognized kind counts as a lost connection, and the session is marked
    // broken either way.
    [[noreturn]] void FailToSend() {
        const std::string message = Trimmed(PQerrorMessage(connection_));
        const Failure failure = FailureOfMessage(message);
        FailConnection(failure == Failure::Other ? Failure::Lost : failure, message);
    }

    // Sends the statement and waits for its result, never longer than the timeout: a server
    // that stopped answering must not hold a desk's write for ever. A statement with parameters
    // is prepared once per connection: planning it anew each time cost more than running it.
    Result Execute(std::string_view sql, const std::vector<Value>& params) {
        if (Broken()) FailConnection(Failure::Lost, "the connection to the server was lost");
        const std::string text = Numbered(sql);
        std::vector<const char*> values;
        values.reserve(params.size());
        // A null Value becomes a null pointer, which libpq sends as SQL NULL. The pointers point
        // into params, which outlives the call.
        for (const Value& param : params) values.push_back(param ? param->c_str() : nullptr);
        const int count = static_cast<int>(values.size());
        // Statements without parameters, such as BEGIN and COMMIT, are sent unprepared each time.
        if (params.empty()) {
            if (!PQsendQueryParams(connection_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                   0))
                FailToSend();
            return Await();
        }
        // Keyed by the numbered SQL text. Names count up per connection, so the third distinct
        // statement is vorn_3.
        auto prepared = prepared_.find(text);
        if (prepared == prepared_.end()) {
            const std::string name = "vorn_" + std::to_string(prepared_.size() + 1);
            if (!PQsendPrepare(connection_, name.c_str(), text.c_str(), count, nullptr))
                FailToSend();
            // Only failure matters here, and Await throws it. The statement is recorded only after
            // the prepare succeeded, so a failed prepare is tried again on the next call.
            Await();
            prepared = prepared_.emplace(text, name).first;
        }
        if (!PQsendQueryPrepared(connection_, prepared->second.c_str(), count, values.data(),
                                 nullptr, nullptr, 0))
            FailToSend();
        return Await();
    }

    // The result of what was sent, or the failure it ended in.
    Result Await() {
        // One deadline covers the whole wait, not each poll.
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        Result last;
        while (true) {
            // PQisBusy stays true until a whole result has arrived. Each pass polls the socket for
            // at most the time left and feeds what arrived into libpq.
            while (PQisBusy(connection_)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    FailConnection(Failure::TimedOut, "the server did not answer within " +
                                                          std::to_string(timeout_.count()) +
                                                          " seconds");
                }
                pollfd socket{PQsocket(connection_), POLLIN, 0};
                const int ready = poll(&socket, 1, static_cast<int>(left.count()));
                // A poll interrupted by a signal just loops and recomputes the time left.
                if (ready < 0 && errno != EINTR) {
                    FailConnection(Failure::Lost, std::strerror(errno));
                }
                if (ready > 0 && !PQconsumeInput(connection_)) {
                    const std::string message = Trimmed(PQerrorMessage(connection_));
                    FailConnection(Failure::Lost, message);
                }
            }
            // The results of one statement end with a null result. The loop drains them all,
            // keeping the last, so the connection is free for the next statement.
            Result result(PQgetResult(connection_));
            if (!result) break;
            last = std::move(result);
        }
        // No result at all means the connection failed before answering.
        if (!last) FailConnection(Failure::Lost, Trimmed(PQerrorMessage(connection_)));
        const ExecStatusType status = PQresultStatus(last.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(last.get(), PG_DIAG_SQLSTATE);
            const std::string message = Trimmed(PQresultErrorMessage(last.get()));
            // A statement error with the connection gone is reported as Lost, whatever its
            // SQLSTATE.
            if (PQstatus(connection_) != CONNECTION_OK) FailConnection(Failure::Lost, message);
            const Failure failure = state ? FailureOfSqlState(state) : FailureOfMessage(message);
            // Other SQL errors leave the session usable; only Lost or TimedOut marks it broken.
            if (failure == Failure::Lost || failure == Failure::TimedOut) broken_ = true;
            throw SqlError(failure, message, state ? state : "");
        }
        return last;
    }

    // Copies each value with its length, so bytes after an embedded NUL survive. SQL NULL becomes
    // a default-constructed Value.
    static std::vector<Row> Rows(const Result& result) {
        std::vector<Row> rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.reserve(count);
        for (int r = 0; r < count; ++r) {
            Row row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                 PQgetlength(result.get(), r, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    PGconn* connection_;
    std::chrono::seconds timeout_;
    bool broken_ = false;
    std::map<std::string, std::string> prepared_;  // SQL text to its prepared statement's name
};

}  // namespace

// Works on a copy, leaving `where` unchanged. connect_timeout and application_name are filled in
// only when absent, while a password in options always replaces one from the string.
std::unique_ptr<SqlSession> Connect(const ConnectionString& where, const ConnectOptions& options) {
    ConnectionString target = where;
    if (!target.Get("connect_timeout")) {
        target.Set("connect_timeout", std::to_string(options.timeoutSeconds));
    }
    if (options.password) target.Set("password", *options.password);
    if (!target.Get("application_name")) target.Set("application_name", "VORN");
    const std::string conninfo = target.ToConninfo();
    PGconn* connection = PQconnectdb(conninfo.c_str());
    // PQconnectdb returns null only when libpq cannot allocate the connection object.
    if (!connection) throw SqlError(Failure::Other, "out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        // Asked before PQfinish, which frees the connection that this question reads.
        const bool needsPassword = PQconnectionNeedsPassword(connection);
        const std::string message = Trimmed(PQerrorMessage(connection));
        PQfinish(connection);
        throw SqlError(needsPassword ? Failure::PasswordNeeded : FailureOfMessage(message),
                       message);
    }
    return std::make_unique<LibpqSession>(connection, options.timeoutSeconds);
}

}  // namespace vorn::postgres
