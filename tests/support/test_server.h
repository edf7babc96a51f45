// The throwaway PostgreSQL server that ctest starts for these tests (tests/support/pg_cluster),
// found through VORN_TEST_POSTGRES. Each test makes a database of its own in it, as the owner.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace vorn::testing {

class TestServer {
  public:
    // Nothing when the tests run without the server (VORN_TEST_POSTGRES unset).
    static std::optional<TestServer> Find();

    // A new empty database owned by vorn_owner; its name.
    std::string NewDatabase() const;
    // A new login role that is a member of `role` (none: of nothing); its name. The password
    // is `DeskPassword()`.
    std::string NewLogin(const std::string& role) const;
    static std::string DeskPassword() { return "desk-secret"; }
    // Runs one statement as vorn_owner in `database`; throws what the session throws.
    void Run(const std::string& database, const std::string& sql) const;

    // keyword=value connection strings over TCP, with the password in them.
    std::string Owner(const std::string& database) const;
    std::string Desk(const std::string& login, const std::string& database) const;
    // Without any password: for the password file and the prompt.
    std::string WithoutPassword(const std::string& login, const std::string& database) const;

    const std::string& Value(const std::string& key) const;  // from cluster.env
    // A path from cluster.env as this program opens it (under Wine, on drive Z:).
    std::string File(const std::string& key) const;

  private:
    std::map<std::string, std::string> env_;
};

}  // namespace vorn::testing
