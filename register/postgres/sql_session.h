// One connection to the PostgreSQL server, as the server register needs it: statements with
// parameters, results as text, explicit transactions. libpq implements it for Linux and ODBC for
// Windows, so that the register's SQL and its rules are written once.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "connection_string.h"

namespace vorn::postgres {

// What went wrong, in the terms a desk's user can act on.
enum class Failure {
    Unreachable,     // no server answers there: wrong name, refused, no route
    TimedOut,        // it did not answer in time, or a lock was held too long
    PasswordNeeded,  // the server asks for a password and none was found
    LoginRefused,    // wrong password, or no such user or database
    TlsRefused,      // the encryption that the connection string asks for failed
    Lost,            // the connection broke during a call
    NoPermission,    // the user may not do this (a desk role creating tables, say)
    Other,           // anything else: the server's words say what
};

class SqlError : public std::runtime_error {
  public:
    SqlError(Failure failure, std::string message, std::string sqlState = {})
        : std::runtime_error(std::move(message)),
          failure_(failure),
          sqlState_(std::move(sqlState)) {}
    Failure failure() const { return failure_; }
    const std::string& sqlState() const { return sqlState_; }  // the server's SQLSTATE, if any

  private:
    Failure failure_;
    std::string sqlState_;
};

using Value = std::optional<std::string>;  // empty: SQL NULL
using Row = std::vector<Value>;

class SqlSession {
  public:
    virtual ~SqlSession() = default;
    // Runs one statement. Parameters are written `?` in `sql` and passed as text in order; the
    // SQL casts them where the type matters (`?::bigint`). Returns every row, each column as
    // text (integers in decimal, booleans never: the SQL casts them to integers). Throws
    // SqlError; after Lost or TimedOut the session is broken.
    virtual std::vector<Row> Run(std::string_view sql, const std::vector<Value>& params = {}) = 0;
    // A transaction around the next Runs, ended by Commit or Rollback. Throw SqlError.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Never throws: a failed rollback leaves a broken session.
    virtual void Rollback() noexcept = 0;
    // The connection is gone; a new session is needed.
    virtual bool Broken() const = 0;
};

struct ConnectOptions {
    std::optional<std::string> password;  // asked for in the window; never stored
    int timeoutSeconds = 5;               // to connect, and for each call to answer
};

// Connects with this platform's client: libpq on Linux, ODBC and the PostgreSQL ODBC driver
// on Windows. Throws SqlError.
std::unique_ptr<SqlSession> Connect(const ConnectionString& where, const ConnectOptions& options);

// The Failure that a client library's message means, for the failures that come without an
// SQLSTATE (connecting, TLS, a broken connection). libpq and the ODBC driver, which uses
// libpq, word them alike.
Failure FailureOfMessage(std::string_view message);
// The Failure of a server error's SQLSTATE.
Failure FailureOfSqlState(std::string_view sqlState);

}  // namespace vorn::postgres
