// The server register's connection on Windows: Windows' own ODBC with the PostgreSQL ODBC driver
// (psqlODBC), which talks to the server through its own libpq. Under Wine, odbc32 hands every
// call to the host's unixODBC and its psqlODBC, whose libpq reads Unix paths and the Unix
// environment (PGPASSFILE, a CA file named in the connection string).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "odbc_library.h"
#include "sql_session.h"

namespace vorn::postgres {
namespace {

std::wstring Wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

SQLWCHAR* Sql(std::wstring& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// What the driver said about the last call on a handle: the first record's SQLSTATE, and every
// record's words.
struct Diagnosis {
    std::string state;
    std::string message;
};

Diagnosis Diagnose(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnosis diagnosis;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::wstring text(512, L'\0');
        SQLSMALLINT length = 0;
        SQLRETURN result = Odbc().SQLGetDiagRecW(type, handle, record, state, &native, Sql(text),
                                                 static_cast<SQLSMALLINT>(text.size()), &length);
        if (result == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.assign(length + 1, L'\0');
            result = Odbc().SQLGetDiagRecW(type, handle, record, state, &native, Sql(text),
                                           static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(result)) break;
        text.resize(std::min<std::size_t>(length, text.size()));
        std::string message = Narrow(text);
        // psqlODBC adds a sentence of its own after the server's words.
        for (const std::string_view tail :
             {";\nError while executing the query", ";\nThe connection has been lost"}) {
            if (message.size() >= tail.size() &&
                message.compare(message.size() - tail.size(), tail.size(), tail) == 0) {
                message.resize(message.size() - tail.size());
            }
        }
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == ' ' || message.back() == ';')) {
            message.pop_back();
        }
        if (record == 1) {
            diagnosis.state = Narrow(std::wstring_view(reinterpret_cast<wchar_t*>(state)));
        }
        if (!message.empty()) {
            if (!diagnosis.message.empty()) diagnosis.message += '\n';
            diagnosis.message += message;
        }
    }
    if (diagnosis.message.empty()) diagnosis.message = "the ODBC driver gave no reason";
    return diagnosis;
}

// The SQLSTATEs that ODBC and its driver manager make up themselves, as opposed to the server's.
bool IsServerState(std::string_view state) {
    if (state.size() != 5) return false;
    const std::string_view prefix = state.substr(0, 2);
    return prefix != "HY" && prefix != "IM" && prefix != "01" && prefix != "07" && prefix != "S1" &&
           state != "08S01" && state != "08001" && state != "08003";
}

// An ODBC connection string value, braced so that ';', '=', spaces and braces stay in it.
std::string Braced(std::string_view value) {
    std::string out = "{";
    for (const char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

// Runs the connection's ODBC calls on a thread of its own. A call that the server never answers
// (a commit waiting on a stalled disk, a host that froze without closing its sockets) blocks
// inside the driver, which has no way to abandon it: the caller stops waiting at the deadline and
// gives the connection up, and the thread ends whenever the call does.
class CallThread {
  public:
    CallThread() : queue_(std::make_shared<Queue>()) {
        std::thread([queue = queue_] { Serve(*queue); }).detach();
    }
    ~CallThread() { Post({}); }  // the empty job ends the thread once it is free
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // `work` must own what it uses: after a deadline it may still run, the caller gone. Returns
    // its result; nothing when it did not finish in time.
    template <typename Result>
    std::optional<Result> Call(std::function<Result()> work, std::chrono::milliseconds limit) {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> done = task->get_future();
        Post([task] { (*task)(); });
        if (done.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return done.get();  // rethrows what the work threw
    }

    // Hands `work` over without waiting for it.
    void Post(std::function<void()> work) {
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->jobs.push_back(std::move(work));
        }
        queue_->wake.notify_one();
    }

  private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
    };

    static void Serve(Queue& queue) {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue.mutex);
                queue.wake.wait(lock, [&] { return !queue.jobs.empty(); });
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
            }
            if (!job) return;
            job();
        }
    }

    std::shared_ptr<Queue> queue_;
};

// The ODBC handles of one connection; freed by the last job of its call thread, never while a
// call may still be running in them.
struct Handles {
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    bool connected = false;

    ~Handles() {
        // An open transaction would make SQLDisconnect refuse, and the connection stay.
        if (connected) {
            Odbc().SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
            Odbc().SQLDisconnect(connection);
        }
        if (connection != SQL_NULL_HDBC) Odbc().SQLFreeHandle(SQL_HANDLE_DBC, connection);
        if (environment != SQL_NULL_HENV) Odbc().SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
};

// What one call brought back: its rows, or the driver's diagnosis of its failure.
struct Outcome {
    bool ok = true;
    Diagnosis diagnosis;
    std::vector<Row> rows;
};

class Statement {
  public:
    explicit Statement(SQLHDBC connection) {
        if (!SQL_SUCCEEDED(Odbc().SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_))) {
            handle_ = SQL_NULL_HSTMT;
        }
    }
    ~Statement() {
        if (handle_ != SQL_NULL_HSTMT) Odbc().SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT handle() const { return handle_; }

  private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// Every column as text: UTF-16 from the driver, UTF-8 for the register.
Outcome FetchRows(SQLHSTMT statement) {
    Outcome outcome;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(Odbc().SQLNumResultCols(statement, &columns))) {
        return {false, Diagnose(SQL_HANDLE_STMT, statement), {}};
    }
    if (columns == 0) return outcome;
    std::vector<SQLWCHAR> buffer(256);
    const SQLLEN bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
    while (true) {
        const SQLRETURN fetched = Odbc().SQLFetch(statement);
        if (fetched == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(fetched)) return {false, Diagnose(SQL_HANDLE_STMT, statement), {}};
        Row row;
        row.reserve(columns);
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            std::wstring text;
            bool null = false;
            // A long value comes in pieces, each ending in a terminator that is no part of it.
            while (true) {
                SQLLEN indicator = 0;
                const SQLRETURN got = Odbc().SQLGetData(statement, column, SQL_C_WCHAR,
                                                        buffer.data(), bufferBytes, &indicator);
                if (got == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(got)) {
                    return {false, Diagnose(SQL_HANDLE_STMT, statement), {}};
                }
                if (indicator == SQL_NULL_DATA) {
                    null = true;
                    break;
                }
                const std::size_t whole = buffer.size() - 1;
                const std::size_t chars =
                    indicator == SQL_NO_TOTAL || indicator >= bufferBytes
                        ? whole
                        : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
                text.append(reinterpret_cast<const wchar_t*>(buffer.data()), chars);
                if (got == SQL_SUCCESS) break;
            }
            if (null) {
                row.emplace_back();
            } else {
                row.emplace_back(Narrow(text));
            }
        }
        outcome.rows.push_back(std::move(row));
    }
    return outcome;
}

// Runs one statement with its parameters, each bound as UTF-16 text of unknown type (the SQL
// casts it, as the libpq session's untyped parameters need too).
Outcome Execute(SQLHDBC connection, std::wstring sql,
                std::vector<std::optional<std::wstring>> params) {
    const Statement statement(connection);
    if (statement.handle() == SQL_NULL_HSTMT) {
        return {false, Diagnose(SQL_HANDLE_DBC, connection), {}};
    }
    std::vector<SQLLEN> lengths(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::optional<std::wstring>& param = params[i];
        lengths[i] = param ? static_cast<SQLLEN>(param->size() * sizeof(SQLWCHAR)) : SQL_NULL_DATA;
        SQLWCHAR* data = param ? Sql(*param) : nullptr;
        const SQLULEN size = param ? std::max<std::size_t>(param->size(), 1) : 1;
        const SQLRETURN bound = Odbc().SQLBindParameter(
            statement.handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
            SQL_WVARCHAR, size, 0, data, lengths[i] > 0 ? lengths[i] : 0, &lengths[i]);
        if (!SQL_SUCCEEDED(bound))
            return {false, Diagnose(SQL_HANDLE_STMT, statement.handle()), {}};
    }
    const SQLRETURN executed = Odbc().SQLExecDirectW(statement.handle(), Sql(sql), SQL_NTS);
    // SQL_NO_DATA: a searched UPDATE or DELETE that matched no row.
    if (executed == SQL_NO_DATA) return {};
    if (!SQL_SUCCEEDED(executed)) return {false, Diagnose(SQL_HANDLE_STMT, statement.handle()), {}};
    return FetchRows(statement.handle());
}

class OdbcSession : public SqlSession {
  public:
    OdbcSession(std::unique_ptr<CallThread> thread, std::shared_ptr<Handles> handles,
                int timeoutSeconds)
        : thread_(std::move(thread)),
          handles_(std::move(handles)),
          timeout_(std::chrono::seconds(timeoutSeconds)) {}

    ~OdbcSession() override {
        if (!stuck_) {
            // Disconnected before the session is gone, as libpq's PQfinish does, so that the
            // server has let go of the connection when the register is closed.
            thread_->Call<bool>(
                [handles = std::move(handles_)]() mutable {
                    handles.reset();
                    return true;
                },
                timeout_);
        }
        handles_.reset();  // a stuck call's job still holds them; its thread frees them after
    }

    std::vector<Row> Run(std::string_view sql, const std::vector<Value>& params) override {
        std::vector<std::optional<std::wstring>> wide;
        wide.reserve(params.size());
        for (const Value& param : params) {
            wide.push_back(param ? std::optional(Wide(*param)) : std::nullopt);
        }
        Outcome outcome =
            Call<Outcome>([handles = handles_, text = Wide(sql), wide = std::move(wide)]() mutable {
                return Execute(handles->connection, std::move(text), std::move(wide));
            });
        if (!outcome.ok) Fail(outcome.diagnosis);
        return std::move(outcome.rows);
    }

    void Begin() override {
        // The driver sends BEGIN itself before the next statement.
        SetAutocommit(false);
        inTransaction_ = true;
        failedInTransaction_ = false;
    }

    void Commit() override {
        // After a failed statement the server's COMMIT only rolls back, and the driver reports
        // that as a success; on a lost connection the driver has no transaction left to end
        // and reports success too.
        if (failedInTransaction_ && !Broken()) {
            Rollback();
            throw SqlError(Failure::Other, "the server rolled the transaction back");
        }
        inTransaction_ = false;
        failedInTransaction_ = false;
        const Outcome outcome = EndTransaction(SQL_COMMIT);  // throws Lost on a lost connection
        if (!outcome.ok) {
            const SqlError error = ErrorOf(outcome.diagnosis);
            Rollback();  // back to autocommit, or a broken session
            throw error;
        }
        SetAutocommit(true);
    }

    void Rollback() noexcept override {
        failedInTransaction_ = false;
        inTransaction_ = false;
        if (Broken()) return;
        try {
            const Outcome outcome = EndTransaction(SQL_ROLLBACK);
            if (!outcome.ok) {
                broken_ = true;
                return;
            }
            SetAutocommit(true);
        } catch (...) {
            broken_ = true;
        }
    }

    bool Broken() const override {
        if (broken_) return true;
        // The driver knows when the server closed the connection under it; it asks no server.
        SQLUINTEGER dead = SQL_CD_FALSE;
        const SQLRETURN asked = Odbc().SQLGetConnectAttrW(
            handles_->connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        return SQL_SUCCEEDED(asked) && dead == SQL_CD_TRUE;
    }

  private:
    template <typename Result>
    Result Call(std::function<Result()> work) {
        if (Broken()) {
            broken_ = true;
            throw SqlError(Failure::Lost, "the connection to the server was lost");
        }
        std::optional<Result> result = thread_->Call<Result>(std::move(work), timeout_);
        if (!result) {
            broken_ = true;
            stuck_ = true;
            throw SqlError(Failure::TimedOut, "the server did not answer within " +
                                                  std::to_string(timeout_.count()) + " seconds");
        }
        return std::move(*result);
    }

    Outcome EndTransaction(SQLSMALLINT how) {
        return Call<Outcome>([handles = handles_, how] {
            if (SQL_SUCCEEDED(Odbc().SQLEndTran(SQL_HANDLE_DBC, handles->connection, how))) {
                return Outcome{};
            }
            return Outcome{false, Diagnose(SQL_HANDLE_DBC, handles->connection), {}};
        });
    }

    void SetAutocommit(bool on) {
        const Outcome outcome = Call<Outcome>([handles = handles_, on] {
            const auto value = reinterpret_cast<SQLPOINTER>(
                static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
            if (SQL_SUCCEEDED(Odbc().SQLSetConnectAttrW(handles->connection, SQL_ATTR_AUTOCOMMIT,
                                                        value, 0))) {
                return Outcome{};
            }
            return Outcome{false, Diagnose(SQL_HANDLE_DBC, handles->connection), {}};
        });
        if (!outcome.ok) Fail(outcome.diagnosis);
    }

    [[noreturn]] void Fail(const Diagnosis& diagnosis) { throw ErrorOf(diagnosis); }

    SqlError ErrorOf(const Diagnosis& diagnosis) {
        if (inTransaction_) failedInTransaction_ = true;
        const bool server = IsServerState(diagnosis.state);
        Failure failure = server ? FailureOfSqlState(diagnosis.state) : Failure::Other;
        if (failure == Failure::Other) failure = FailureOfMessage(diagnosis.message);
        if (Broken()) failure = Failure::Lost;
        if (failure == Failure::Lost || failure == Failure::TimedOut) broken_ = true;
        return SqlError(failure, diagnosis.message, server ? diagnosis.state : "");
    }

    std::unique_ptr<CallThread> thread_;
    std::shared_ptr<Handles> handles_;
    std::chrono::seconds timeout_;
    bool broken_ = false;
    bool stuck_ = false;  // a call outlived its deadline and may still be running
    bool inTransaction_ = false;
    bool failedInTransaction_ = false;
};

// The installed psqlODBC driver's name: its Windows installer calls the 64-bit one
// "PostgreSQL Unicode(x64)" and the 32-bit one "PostgreSQL Unicode", as Debian's odbcinst.ini
// (what Wine sees) calls both. The ANSI driver would turn every text into the code page.
std::optional<std::wstring> DriverName(SQLHENV environment) {
    std::vector<std::wstring> names;
    SQLWCHAR name[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN listed = Odbc().SQLDriversW(environment, direction, name, 256, &nameLength,
                                                    attributes, 1024, &attributesLength);
        if (!SQL_SUCCEEDED(listed)) break;
        names.emplace_back(reinterpret_cast<wchar_t*>(name));
    }
    const std::vector<std::wstring> preferred =
        sizeof(void*) == 8
            ? std::vector<std::wstring>{L"PostgreSQL Unicode(x64)", L"PostgreSQL Unicode"}
            : std::vector<std::wstring>{L"PostgreSQL Unicode"};
    for (const std::wstring& wanted : preferred) {
        if (std::find(names.begin(), names.end(), wanted) != names.end()) return wanted;
    }
    for (const std::wstring& listed : names) {
        if (listed.rfind(L"PostgreSQL Unicode", 0) == 0) return listed;
    }
    return std::nullopt;
}

// A file that the connection string names, as the driver's libpq opens it. Under Wine that libpq
// is the host's and opens Unix paths, so a Windows path is turned into the Unix file's, as
// Wine's kernel32 (and nothing on Windows) offers; on Windows it stays as it is.
std::string DriverPath(const std::string& path) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    static const ToUnix toUnix = [] {
        const FARPROC found =
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
        // Through void (*)(), which converts to any function type without a warning.
        return reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(found));
    }();
    if (!toUnix || path.empty()) return path;
    char* unixPath = toUnix(Wide(path).c_str());
    if (!unixPath) return path;
    std::string converted = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return converted;
}

// The connection string in psqlODBC's terms. psqlODBC takes braces only around PWD and pqopt
// and keeps them in any other value, and it refuses in pqopt a keyword that it sets itself, so
// everything but sslmode goes to its libpq in pqopt, quoted as libpq reads it.
std::string OdbcConnectionString(const std::wstring& driver, const ConnectionString& where,
                                 const ConnectOptions& options) {
    ConnectionString rest = where;
    // psqlODBC connects without TLS unless told, and tells its libpq so, PGSSLMODE or not;
    // libpq's own default, which the Linux program has, is said here.
    const std::string sslmode = rest.Get("sslmode").value_or("prefer");
    rest.Remove("sslmode");
    if (sslmode.empty() ||
        sslmode.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) {
        throw SqlError(Failure::TlsRefused, "invalid sslmode value: \"" + sslmode + "\"");
    }
    rest.Remove("connect_timeout");  // the login timeout, set apart
    for (const char* file :
         {"passfile", "sslrootcert", "sslcert", "sslkey", "sslcrl", "sslcrldir"}) {
        if (const auto path = rest.Get(file)) rest.Set(file, DriverPath(*path));
    }
    if (options.password) rest.Set("password", *options.password);
    if (!rest.Get("application_name")) rest.Set("application_name", "VORN");
    // Level of rollback on errors: none. The driver's default wraps every statement in a
    // savepoint, and its other level rolls back and quietly begins anew; the register wants
    // PostgreSQL's own rule, a failed transaction stays failed until it is rolled back.
    return "Driver=" + Braced(Narrow(driver)) + ";SSLMode=" + sslmode +
           ";Protocol=7.4-0;pqopt=" + Braced(rest.ToConninfo());
}

// The seconds to connect: the connection string's connect_timeout (0: no limit, as in libpq),
// or the register's.
int ConnectSeconds(const ConnectionString& where, const ConnectOptions& options) {
    const auto named = where.Get("connect_timeout");
    if (!named) return options.timeoutSeconds;
    try {
        return std::max(std::stoi(*named), 0);
    } catch (const std::exception&) {
        return options.timeoutSeconds;
    }
}

}  // namespace

std::unique_ptr<SqlSession> Connect(const ConnectionString& where, const ConnectOptions& options) {
    Odbc();  // loads odbc32.dll at the first use of a server register, not at every start
    auto handles = std::make_shared<Handles>();
    if (!SQL_SUCCEEDED(
            Odbc().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles->environment))) {
        throw SqlError(Failure::Other, "Windows' ODBC could not be started");
    }
    Odbc().SQLSetEnvAttr(handles->environment, SQL_ATTR_ODBC_VERSION,
                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
    const std::optional<std::wstring> driver = DriverName(handles->environment);
    if (!driver) {
        throw SqlError(Failure::Other,
                       "the PostgreSQL ODBC driver (psqlODBC, \"PostgreSQL Unicode\") is not "
                       "installed on this computer");
    }
    if (!SQL_SUCCEEDED(
            Odbc().SQLAllocHandle(SQL_HANDLE_DBC, handles->environment, &handles->connection))) {
        throw SqlError(Failure::Other, "Windows' ODBC could not make a connection");
    }
    // The driver hands the login timeout to its libpq as connect_timeout.
    const int connectSeconds = ConnectSeconds(where, options);
    Odbc().SQLSetConnectAttrW(handles->connection, SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectSeconds)),
                              0);

    std::wstring text = Wide(OdbcConnectionString(*driver, where, options));
    auto thread = std::make_unique<CallThread>();
    // libpq counts connect_timeout per address and rounds it up to 2 s; its own message is the
    // better one, so the deadline here only catches what it does not count (a name look-up).
    const auto limit = std::chrono::seconds(connectSeconds > 0 ? 2 * connectSeconds + 2 : 3600);
    std::optional<Outcome> connected = thread->Call<Outcome>(
        [handles, text]() mutable {
            const SQLRETURN result =
                Odbc().SQLDriverConnectW(handles->connection, nullptr, Sql(text), SQL_NTS, nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT);
            if (SQL_SUCCEEDED(result)) {
                handles->connected = true;
                return Outcome{};
            }
            return Outcome{false, Diagnose(SQL_HANDLE_DBC, handles->connection), {}};
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    if (!connected) {
        throw SqlError(Failure::TimedOut, "the server did not answer within " +
                                              std::to_string(limit.count()) + " seconds");
    }
    if (!connected->ok) {
        throw SqlError(FailureOfMessage(connected->diagnosis.message),
                       connected->diagnosis.message);
    }
    return std::make_unique<OdbcSession>(std::move(thread), std::move(handles),
                                         options.timeoutSeconds);
}

}  // namespace vorn::postgres
