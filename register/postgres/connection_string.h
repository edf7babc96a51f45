// A PostgreSQL connection string, in either of libpq's forms: a URI
// (postgresql://vorn@enrol.example/cards?sslmode=verify-full) or keyword=value pairs
// (host=enrol.example dbname=cards). VORN.exe has no libpq to parse it, and both programs must
// read it alike, so the parsing is here, checked against libpq's own by the tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::postgres {

class ConnectionString {
  public:
    // Throws std::invalid_argument, saying what is wrong, for what libpq would refuse.
    static ConnectionString Parse(std::string_view text);

    std::optional<std::string> Get(std::string_view keyword) const;
    void Set(std::string_view keyword, std::string value);
    void Remove(std::string_view keyword);
    const std::vector<std::pair<std::string, std::string>>& parameters() const { return params_; }

    // keyword='value' pairs, quoted so that libpq reads back exactly these values.
    std::string ToConninfo() const;
    // Where it leads, for people: postgresql://user@host:port/database, never the password.
    std::string Describe() const;

  private:
    std::vector<std::pair<std::string, std::string>> params_;
};

// Whether VORN_REGISTER (or a saved choice) names a server rather than a file: a URI, or
// keyword=value pairs that start with a known keyword.
bool LooksLikeConnectionString(std::string_view text);

}  // namespace vorn::postgres
