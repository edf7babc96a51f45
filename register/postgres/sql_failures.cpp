/*
 * Sorts a failure into the Failure categories a desk's user can act on, either from a client
 * library's message or from a server's SQLSTATE. FailureOfMessage tests substrings in a fixed
 * order and returns at the first match, so the order decides between categories whose wordings
 * overlap. FailureOfSqlState compares exact codes, and then the two-character class prefix.
 */
#include <array>
#include <utility>

#include "sql_session.h"

namespace vorn::postgres {
namespace {

// Case-sensitive, so "SSL" does not match "ssl".
bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

Failure FailureOfMessage(std::string_view message) {
    // A connection that broke mid-call first: its wording may also mention SSL.
    static constexpr std::array<std::string_view, 8> kLost = {
        "server closed the connection unexpectedly",
        "no connection to the server",
        "could not receive data from server",
        "could not send data to server",
        "SSL SYSCALL error",
        "terminating connection",
        "connection to server was lost",
        "Connection reset by peer",
    };
    for (const std::string_view lost : kLost) {
        if (Contains(message, lost)) return Failure::Lost;
    }
    if (Contains(message, "timeout expired") || Contains(message, "timed out"))
        return Failure::TimedOut;
    // Checked before the login refusals, so the caller can ask for a password instead of reporting
    // a refusal.
    if (Contains(message, "no password supplied")) return Failure::PasswordNeeded;
    // Both halves must appear, as in `role "x" does not exist`; "does not exist" alone falls
    // through.
    if (Contains(message, "password authentication failed") ||
        Contains(message, "authentication failed for user") ||
        (Contains(message, "role \"") && Contains(message, "does not exist")) ||
        (Contains(message, "database \"") && Contains(message, "does not exist")) ||
        Contains(message, "no pg_hba.conf entry"))
        return Failure::LoginRefused;
    // Comes after the login tests, so a message containing "no pg_hba.conf entry" is LoginRefused
    // even when it also mentions SSL.
    if (Contains(message, "SSL") || Contains(message, "certificate") ||
        Contains(message, "sslmode") || Contains(message, "GSSAPI"))
        return Failure::TlsRefused;
    if (Contains(message, "Connection refused") || Contains(message, "could not translate host") ||
        Contains(message, "No route to host") || Contains(message, "Network is unreachable") ||
        Contains(message, "could not connect") || Contains(message, "No such file or directory") ||
        Contains(message, "the database system is starting up") ||
        Contains(message, "the database system is shutting down"))
        return Failure::Unreachable;
    return Failure::Other;
}

Failure FailureOfSqlState(std::string_view sqlState) {
    if (sqlState == "28P01" || sqlState == "28000" || sqlState == "3D000")
        return Failure::LoginRefused;
    if (sqlState == "57014" || sqlState == "55P03" || sqlState == "HYT00" || sqlState == "HYT01")
        return Failure::TimedOut;
    if (sqlState == "42501") return Failure::NoPermission;
    if (sqlState == "08001" || sqlState == "57P03") return Failure::Unreachable;
    // Runs after 08001 was taken as Unreachable, so 08001 gives Unreachable while another code of
    // class 08, such as 08006, gives Lost.
    if (sqlState.substr(0, 2) == "08" || sqlState == "57P01" || sqlState == "57P02")
        return Failure::Lost;
    return Failure::Other;
}

}  // namespace vorn::postgres
