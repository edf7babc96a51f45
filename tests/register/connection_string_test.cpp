// VORN.exe reads connection strings without libpq, so the parser must read them as libpq does:
// on Linux every case is also put to libpq's own PQconninfoParse.
#include "postgres/connection_string.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#ifndef _WIN32
#include <libpq-fe.h>
#endif

namespace vorn::postgres {
namespace {

using Params = std::map<std::string, std::string>;

Params Of(const ConnectionString& parsed) {
    return Params(parsed.parameters().begin(), parsed.parameters().end());
}

#ifndef _WIN32
// What libpq makes of it; nothing when it refuses it.
std::optional<Params> LibpqReads(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    PQfreemem(error);
    if (!options) return std::nullopt;
    Params params;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val) params[o->keyword] = o->val;
    }
    PQconninfoFree(options);
    return params;
}
#endif

TEST(ConnectionString, ReadsBothFormsAsLibpqDoes) {
    struct Case {
        std::string text;
        std::optional<Params> params;  // nothing: refused
        std::string describe;
    };
    const Case cases[] = {
        {"postgresql://vorn@enrol.example/cards",
         Params{{"user", "vorn"}, {"host", "enrol.example"}, {"dbname", "cards"}},
         "postgresql://vorn@enrol.example/cards"},
        {"postgres://desk:s%40cret@10.0.0.5:6543/cards?sslmode=verify-full&connect_timeout=3",
         Params{{"user", "desk"},
                {"password", "s@cret"},
                {"host", "10.0.0.5"},
                {"port", "6543"},
                {"dbname", "cards"},
                {"sslmode", "verify-full"},
                {"connect_timeout", "3"}},
         "postgresql://desk@10.0.0.5:6543/cards"},
        {"postgresql://[::1]:5433/db", Params{{"host", "::1"}, {"port", "5433"}, {"dbname", "db"}},
         "postgresql://::1:5433/db"},
        {"postgresql://a:1,b:2/db", Params{{"host", "a,b"}, {"port", "1,2"}, {"dbname", "db"}},
         "postgresql://a,b:1,2/db"},
        {"postgresql://", Params{}, "postgresql://localhost"},
        {"postgresql:///cards?host=/var/run/postgresql",
         Params{{"dbname", "cards"}, {"host", "/var/run/postgresql"}},
         "postgresql:///var/run/postgresql/cards"},
        {"postgresql://h/db%20name", Params{{"host", "h"}, {"dbname", "db name"}},
         "postgresql://h/db name"},
        {"host=enrol.example dbname=cards user=vorn",
         Params{{"host", "enrol.example"}, {"dbname", "cards"}, {"user", "vorn"}},
         "postgresql://vorn@enrol.example/cards"},
        {"  host = h   password='it''s'  ", std::nullopt, ""},
        {"host=h password='it\\'s a \\\\ test' dbname=x",
         Params{{"host", "h"}, {"password", "it's a \\ test"}, {"dbname", "x"}},
         "postgresql://h/x"},
        {"service=enrolment", Params{{"service", "enrolment"}}, "postgresql://service enrolment"},
        {"host=h host=k", Params{{"host", "k"}}, "postgresql://k"},
        {"hostx=h", std::nullopt, ""},
        {"host", std::nullopt, ""},
        {"host='h", std::nullopt, ""},
        {"postgresql://h/db?sslmod=require", std::nullopt, ""},
        {"postgresql://h/db?sslmode", std::nullopt, ""},
        {"postgresql://h/db%zz", std::nullopt, ""},
        {"postgresql://h/db%00", std::nullopt, ""},
        {"postgresql://[::1/db", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Params> ours;
        std::string described;
        try {
            const ConnectionString parsed = ConnectionString::Parse(c.text);
            ours = Of(parsed);
            described = parsed.Describe();
            // What VORN hands libpq reads back as the same values.
            EXPECT_EQ(Of(ConnectionString::Parse(parsed.ToConninfo())), *ours);
        } catch (const std::invalid_argument&) {
        }
        EXPECT_EQ(ours, c.params);
        if (c.params) {
            EXPECT_EQ(described, c.describe);
            EXPECT_EQ(described.find("s@cret"), std::string::npos) << "never the password";
        }
#ifndef _WIN32
        EXPECT_EQ(ours, LibpqReads(c.text)) << "libpq reads it otherwise";
#endif
    }
}

TEST(ConnectionString, TellsAServerFromAFile) {
    for (const char* server : {"postgresql://h/db", "postgres://h", "host=h dbname=x",
                               "  dbname = cards", "service=enrolment"}) {
        EXPECT_TRUE(LooksLikeConnectionString(server)) << server;
    }
    for (const char* file : {"", "register.sqlite3", "C:\\data\\tags.sqlite3",
                             "/srv/vorn/register=old.sqlite3", "x=y", "tags host=h"}) {
        EXPECT_FALSE(LooksLikeConnectionString(file)) << file;
    }
}

}  // namespace
}  // namespace vorn::postgres
