/*
 * Parses a PostgreSQL connection string in either libpq form into an ordered list of keyword/value
 * pairs, throwing std::invalid_argument for what it refuses. Parse picks the URI or keyword=value
 * reader by the scheme prefix. Both readers feed each pair through Add, which checks the keyword
 * against the known list and lets a repeated keyword replace the earlier value in its first
 * position. ToConninfo writes the list back in quoted keyword form, Describe renders a summary
 * without the password, and LooksLikeConnectionString judges from the first keyword alone whether
 * text names a server.
 */
#include "connection_string.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorn::postgres {
namespace {

// libpq's keywords, less the ones only its own tools use; anything else is refused as libpq
// refuses it, so that a misspelt "sslmode" is never silently ignored.
constexpr std::array<std::string_view, 36> kKeywords = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "password",
    "passfile",
    "channel_binding",
    "connect_timeout",
    "client_encoding",
    "options",
    "application_name",
    "fallback_application_name",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
    "replication",
    "gssencmode",
    "sslmode",
    "requiressl",
    "sslcompression",
    "sslcert",
    "sslkey",
    "sslpassword",
    "sslrootcert",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "requirepeer",
    "ssl_min_protocol_version",
    "ssl_max_protocol_version",
    "krbsrvname",
    "gsslib",
    "service",
};
// target_session_attrs is also libpq's; kept apart only to keep the table above square.
constexpr std::string_view kTargetSessionAttrs = "target_session_attrs";

// Matching is exact and case-sensitive, so "Host" is unknown.
bool Known(std::string_view keyword) {
    return keyword == kTargetSessionAttrs ||
           std::find(kKeywords.begin(), kKeywords.end(), keyword) != kKeywords.end();
}

[[noreturn]] void Refuse(const std::string& why) { throw std::invalid_argument(why); }

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each '%' must be followed by two hex digits, so "p%40ss" decodes to "p@ss". A decoded NUL byte
// is refused.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits need i + 2 to lie inside the text, so a trailing "%" or "%4" gets -1 and is
        // refused.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            Refuse("invalid percent-encoded token");
        }
        if (high == 0 && low == 0) Refuse("forbidden value %00 in percent-encoded value");
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's ++i then passes over them.
        i += 2;
    }
    return out;
}

void Add(std::vector<std::pair<std::string, std::string>>& params, std::string keyword,
         std::string value) {
    // Every path into the list passes this check, so Set cannot add an unknown keyword either.
    if (!Known(keyword)) Refuse("invalid connection option \"" + keyword + "\"");
    for (auto& [key, existing] : params) {
        if (key == keyword) {
            existing = std::move(value);  // the last one counts, as in libpq
            return;
        }
    }
    // New keywords go last, which keeps first-seen order for ToConninfo.
    params.emplace_back(std::move(keyword), std::move(value));
}

std::vector<std::pair<std::string, std::string>> ParseUri(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> params;
    const std::size_t schemeEnd = text.find("://");
    // Parse calls this only after a scheme prefix matched, so the find succeeds.
    std::string_view rest = text.substr(schemeEnd + 3);

    // The query part first: it may hold anything, '@' and '/' included.
    std::string_view query;
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    std::string_view authority = rest;
    std::optional<std::string_view> path;
    // Only the first '/' splits, so the rest, slashes included, is the database name. A path that
    // is present but empty adds no dbname.
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    }
    // rfind takes the last '@', so an unencoded '@' in the user or password stays in userinfo. The
    // first ':' then splits user from password, so a password may hold ':' but a user name may
    // not.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = userinfo.find(':');
        const std::string user = PercentDecode(userinfo.substr(0, colon));
        if (!user.empty()) Add(params, "user", user);
        if (colon != std::string_view::npos) {
            const std::string password = PercentDecode(userinfo.substr(colon + 1));
            if (!password.empty()) Add(params, "password", password);
        }
    }

    // host[:port], separated by commas; an IPv6 address in brackets.
    std::string hosts, ports;
    bool anyHost = false, anyPort = false;
    std::size_t start = 0;
    // The empty check makes an empty authority produce no host entry. Otherwise each pass reads
    // one comma-separated entry, and the <= bound lets a trailing comma yield an empty last entry.
    while (start <= authority.size() && !authority.empty()) {
        std::size_t end = start;
        std::string host;
        if (end < authority.size() && authority[end] == '[') {
            const std::size_t close = authority.find(']', end);
            if (close == std::string_view::npos) {
                Refuse(
                    "end of string reached when looking for matching \"]\" in IPv6 host "
                    "address in URI");
            }
            // The brackets are dropped, and the address is not percent-decoded.
            host = std::string(authority.substr(end + 1, close - end - 1));
            if (host.empty()) {
                Refuse("IPv6 host address may not be empty in URI");
            }
            end = close + 1;
            if (end < authority.size() && authority[end] != ':' && authority[end] != ',') {
                Refuse("unexpected character \"" + std::string(1, authority[end]) +
                       "\" at position " + std::to_string(schemeEnd + 3 + end + 1) +
                       " in URI (expected \":\" or \"/\")");
            }
        } else {
            while (end < authority.size() && authority[end] != ':' && authority[end] != ',') ++end;
            host = PercentDecode(authority.substr(start, end - start));
        }
        std::string port;
        if (end < authority.size() && authority[end] == ':') {
            const std::size_t portStart = end + 1;
            end = portStart;
            while (end < authority.size() && authority[end] != ',') ++end;
            port = PercentDecode(authority.substr(portStart, end - portStart));
        }
        // A comma goes before each entry after the first, empty ones included, which keeps hosts
        // and ports aligned by position. "a:1,b" gives host "a,b" and port "1,".
        if (start > 0) {
            hosts += ',';
            ports += ',';
        }
        hosts += host;
        ports += port;
        anyHost = anyHost || !host.empty();
        anyPort = anyPort || !port.empty();
        if (end >= authority.size()) break;
        start = end + 1;
    }
    if (anyHost) Add(params, "host", hosts);
    if (anyPort) Add(params, "port", ports);
    if (path && !path->empty()) Add(params, "dbname", PercentDecode(*path));

    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pairs, from "&&" or a trailing '&', are skipped.
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            Refuse("missing key/value separator \"=\" in URI query parameter");
        }
        // A value containing '=' must therefore be written as %3D.
        if (pair.find('=', eq + 1) != std::string_view::npos) {
            Refuse("extra key/value separator \"=\" in URI query parameter");
        }
        std::string keyword = PercentDecode(pair.substr(0, eq));
        std::string value = PercentDecode(pair.substr(eq + 1));
        // The JDBC spelling that libpq also takes.
        if (keyword == "ssl" && value == "true") {
            keyword = "sslmode";
            value = "require";
        }
        if (!Known(keyword)) {
            Refuse("invalid URI query parameter: \"" + keyword + "\"");
        }
        Add(params, std::move(keyword), std::move(value));
    }
    return params;
}

std::vector<std::pair<std::string, std::string>> ParseKeywords(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= text.size()) break;
        const std::size_t keyStart = i;
        // A keyword ends at '=' or whitespace. An empty keyword, from text starting with '=',
        // reaches Add and is refused there as unknown.
        while (i < text.size() && text[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::string keyword(text.substr(keyStart, i - keyStart));
        skipSpace();
        if (i >= text.size() || text[i] != '=') {
            Refuse("missing \"=\" after \"" + keyword + "\" in connection info string");
        }
        ++i;
        skipSpace();
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                // A backslash as the last character is kept literally, and the unclosed quote is
                // then refused.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == '\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed) Refuse("unterminated quoted string in connection info string");
        } else {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i++];
            }
        }
        Add(params, std::move(keyword), std::move(value));
    }
    return params;
}

}  // namespace

// Only the two scheme prefixes select the URI reader, and they match case-sensitively. Anything
// else goes to the keyword reader, which returns no pairs for empty or blank text.
ConnectionString ConnectionString::Parse(std::string_view text) {
    ConnectionString parsed;
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        parsed.params_ = ParseUri(text);
    } else {
        parsed.params_ = ParseKeywords(text);
    }
    return parsed;
}

// Add keeps keywords unique, so the first match is the only one.
std::optional<std::string> ConnectionString::Get(std::string_view keyword) const {
    for (const auto& [key, value] : params_) {
        if (key == keyword) return value;
    }
    return std::nullopt;
}

void ConnectionString::Set(std::string_view keyword, std::string value) {
    Add(params_, std::string(keyword), std::move(value));
}

void ConnectionString::Remove(std::string_view keyword) {
    // Removes every pair with that keyword; an absent keyword is no error.
    std::erase_if(params_, [keyword](const auto& param) { return param.first == keyword; });
}

// Each value is single-quoted, with a backslash before ' and \, the escapes ParseKeywords undoes.
// An empty value becomes '' instead of vanishing, and O'Brien is written user='O\'Brien'.
std::string ConnectionString::ToConninfo() const {
    std::string out;
    for (const auto& [key, value] : params_) {
        if (!out.empty()) out += ' ';
        out += key;
        out += "='";
        for (const char c : value) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        out += '\'';
    }
    return out;
}

// Falls back in order from host to hostaddr, then service, then localhost. The user appears even
// when empty, while port and database appear only when non-empty.
std::string ConnectionString::Describe() const {
    std::string out = "postgresql://";
    if (const auto user = Get("user")) {
        out += *user;
        out += '@';
    }
    const auto service = Get("service");
    const auto host = Get("host");
    const auto address = Get("hostaddr");
    if (host && !host->empty()) {
        out += *host;
    } else if (address && !address->empty()) {
        out += *address;
    } else if (service) {
        out += "service " + *service;
    } else {
        out += "localhost";
    }
    if (const auto port = Get("port"); port && !port->empty()) {
        out += ':';
        out += *port;
    }
    if (const auto database = Get("dbname"); database && !database->empty()) {
        out += '/';
        out += *database;
    }
    return out;
}

// Skips leading whitespace but allows only spaces before '='. "host = a" counts, while "notes.txt"
// fails because '.' ends the keyword before any '='.
bool LooksLikeConnectionString(std::string_view text) {
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) return true;
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    const std::string_view keyword = text.substr(start, i - start);
    while (i < text.size() && text[i] == ' ') ++i;
    return i < text.size() && text[i] == '=' && Known(keyword);
}

}  // namespace vorn::postgres
