#include "password_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace vorn::testing {
namespace {

constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

bool ReadAll(int socket, void* buffer, std::size_t size) {
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, 5000) <= 0) return false;
        const ssize_t got = recv(socket, at, size, 0);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t BigEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void Send(int socket, const std::string& bytes) {
    (void)send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

}  // namespace

PasswordServer::PasswordServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the password server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

PasswordServer::~PasswordServer() {
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::string PasswordServer::Uri() const {
    return "postgresql://desk@127.0.0.1:" + std::to_string(port_) + "/cards?sslmode=disable";
}

std::vector<std::string> PasswordServer::Passwords() {
    std::lock_guard lock(mutex_);
    return passwords_;
}

void PasswordServer::Serve() {
    while (!stopping_) {
        pollfd wait{listener_, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        Answer(client);
        close(client);
    }
}

// One client: its start-up (after refusing TLS and GSS encryption), the password request, and
// either its password, refused, or its leaving without one.
void PasswordServer::Answer(int client) {
    std::uint32_t code = 0;
    std::string body;
    do {
        unsigned char head[8];
        if (!ReadAll(client, head, sizeof head)) return;
        const std::uint32_t length = BigEndian(head);
        code = BigEndian(head + 4);
        if (length < 8 || length > 10000) return;
        body.assign(length - 8, '\0');
        if (!ReadAll(client, body.data(), body.size())) return;
        if (code == kSslRequest || code == kGssRequest) Send(client, "N");
    } while (code == kSslRequest || code == kGssRequest);

    std::string ask = "R";
    Put32(ask, 8);
    Put32(ask, 3);  // AuthenticationCleartextPassword
    Send(client, ask);

    unsigned char head[5];
    if (!ReadAll(client, head, sizeof head) || head[0] != 'p') return;  // left: no password
    const std::uint32_t length = BigEndian(head + 1);
    if (length < 5 || length > 10000) return;
    std::string password(length - 4, '\0');
    if (!ReadAll(client, password.data(), password.size())) return;
    password.resize(password.find('\0'));
    {
        std::lock_guard lock(mutex_);
        passwords_.push_back(password);
    }
    std::string fields;
    for (const auto& [type, text] :
         {std::pair{'S', "FATAL"}, std::pair{'V', "FATAL"}, std::pair{'C', "28P01"},
          std::pair{'M', "password authentication failed for user \"desk\""}}) {
        fields += type;
        fields += text;
        fields += '\0';
    }
    fields += '\0';
    std::string refusal = "E";
    Put32(refusal, static_cast<std::uint32_t>(fields.size() + 4));
    Send(client, refusal + fields);
}

}  // namespace vorn::testing
