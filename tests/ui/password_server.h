// A stand-in for a PostgreSQL server that wants a password, on a loopback port of its own: it
// asks every client for a cleartext password, keeps what it is sent, and refuses it. Enough of
// the protocol for libpq to see "no password supplied" or "password authentication failed",
// so that the windows' password prompt can be driven without a real server. POSIX only.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

class PasswordServer {
  public:
    PasswordServer();  // listening on 127.0.0.1 at port()
    ~PasswordServer();
    PasswordServer(const PasswordServer&) = delete;
    PasswordServer& operator=(const PasswordServer&) = delete;

    int port() const { return port_; }
    // postgresql://desk@127.0.0.1:PORT/cards, without TLS (the stand-in has none).
    std::string Uri() const;
    // The passwords the clients sent, oldest first.
    std::vector<std::string> Passwords();

  private:
    void Serve();
    void Answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> passwords_;
    std::thread thread_;
};

}  // namespace vorn::testing
