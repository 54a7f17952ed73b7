/*
 * Plays a fixed script of MySQL packets to each client that connects, one client at a time, on a
 * background thread. The constructor opens the listening socket and starts the thread; Serve
 * accepts clients and Converse walks the script for each. The static builders make payloads only,
 * and Converse adds the packet header when it sends them. What clients send is collected in
 * received_, which the test's thread reads under a mutex while the server may still be running.
 * The destructor raises stopping_ and joins the thread before the listener is closed.
 */
#include "tests/mysql/fake_mysql_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace rowhaul::testing {
namespace {

// Appends the lowest `bytes` bytes of value, least significant first, and drops the rest: 1045
// (0x0415) in two bytes becomes 15 04.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The client's connection, plain or, once StartTls ran, over TLS.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {
    // A client that went quiet ends the conversation.
    timeval five_seconds{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five_seconds, sizeof five_seconds);
  }
  // Frees only the TLS objects. The descriptor belongs to Serve, which closes it after Converse
  // returns.
  ~Channel() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (context_ != nullptr) SSL_CTX_free(context_);
  }

  // On failure, whatever was already created is left for the destructor to free. Once ssl_ is set,
  // Write and ReadExactly go through TLS, so the caller must stop if this returns false.
  bool StartTls(const std::string& cert, const std::string& key) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr ||
        SSL_CTX_use_certificate_chain_file(context_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return false;
    }
    ssl_ = SSL_new(context_);
    return ssl_ != nullptr && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1;
  }

  bool Write(const std::string& data) {
    if (ssl_ != nullptr) {
      return SSL_write(ssl_, data.data(), static_cast<int>(data.size())) ==
             static_cast<int>(data.size());
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could
    // kill the test process. A short write counts as failure.
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
  }

  // A read may return less than a packet, so this loops until length bytes have come. A close, an
  // error or the receive timeout gives false; length 0 succeeds at once, which empty payloads
  // need.
  bool ReadExactly(char* buffer, size_t length) {
    while (length > 0) {
      const ssize_t got = ssl_ != nullptr
                              ? SSL_read(ssl_, buffer, static_cast<int>(length))
                              : ::read(fd_, buffer, length);
      if (got <= 0) return false;
      buffer += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace

FakeMysqlServer::FakeMysqlServer(std::vector<Step> script, std::string tls_cert,
                                 std::string tls_key)
    : script_(std::move(script)), tls_cert_(std::move(tls_cert)), tls_key_(std::move(tls_key)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one and getsockname reports it below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("fake MySQL server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener and port_ are ready for use.
  thread_ = std::thread([this] { Serve(); });
}

FakeMysqlServer::~FakeMysqlServer() {
  // Must precede the join, or Serve would never leave its loop. A conversation under way is
  // finished first, so the join can take as long as its timeouts.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> FakeMysqlServer::received() const {
  std::lock_guard<std::mutex> lock(received_mutex_);
  return received_;
}

void FakeMysqlServer::Serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stopping_ again when no client comes.
    if (poll(&ready, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Converse(client);
    ::close(client);
  }
}

void FakeMysqlServer::Converse(int client) {
  Channel channel(client);
  uint8_t sequence = 0;
  for (const Step& step : script_) {
    if (step.kind == Step::Kind::kStartTls) {
      if (!channel.StartTls(tls_cert_, tls_key_)) return;
      continue;
    }
    if (step.kind == Step::Kind::kSend) {
      std::string packet;
      // The header is three bytes of length and one of sequence number: a 7-byte payload sent as
      // packet 2 starts with 07 00 00 02.
      PutLe(packet, step.payload.size(), 3);
      packet.push_back(static_cast<char>(sequence++));
      packet += step.payload;
      if (!channel.Write(packet)) return;
      continue;
    }
    char header[4];
    if (!channel.ReadExactly(header, sizeof header)) return;
    // The casts keep bytes above 0x7f from turning negative. Header bytes 05 01 00 give 5 + 256 =
    // 261.
    const size_t length = static_cast<uint8_t>(header[0]) |
                          static_cast<uint8_t>(header[1]) << 8 |
                          static_cast<uint8_t>(header[2]) << 16;
    std::string payload(length, '\0');
    if (!channel.ReadExactly(payload.data(), length)) return;
    {
      std::lock_guard<std::mutex> lock(received_mutex_);
      received_.push_back(std::move(payload));
    }
    // After a greeting numbered 0 the client answers with 1, so the next reply goes out as 2.
    sequence = static_cast<uint8_t>(header[3] + 1);
  }
  // Let the client read everything before the connection closes.
  char ignored[256];
  // Closing with unread input could reset the connection and lose replies the client has not read
  // yet. Bytes drained here are not added to received_.
  pollfd ready{client, POLLIN, 0};
  while (poll(&ready, 1, 2000) > 0 && ::read(client, ignored, sizeof ignored) > 0) {
  }
}

std::string FakeMysqlServer::Greeting(uint8_t protocol_version, uint32_t capabilities,
                                      std::string_view plugin) {
  const std::string scramble = "abcdefghijklmnopqrst";  // 20 bytes
  std::string out;
  out.push_back(static_cast<char>(protocol_version));
  out += "8.0.0-fake";
  out.push_back('\0');
  PutLe(out, 7, 4);  // connection id
  out += scramble.substr(0, 8);
  out.push_back('\0');
  // The flags travel in two halves: kModernCapabilities is 0x1aa209, so 0xa209 goes here and 0x1a
  // after the status.
  PutLe(out, capabilities & 0xffff, 2);
  out.push_back(45);  // utf8mb4_general_ci
  PutLe(out, 2, 2);   // autocommit
  PutLe(out, capabilities >> 16, 2);
  // Counts the 20 scramble bytes and their closing zero: 21. The first 8 were sent above; the
  // other 12 follow the ten reserved bytes.
  out.push_back(static_cast<char>(scramble.size() + 1));
  out += std::string(10, '\0');
  out += scramble.substr(8);
  out.push_back('\0');
  out += plugin;
  out.push_back('\0');
  return out;
}

std::string FakeMysqlServer::AuthSwitch(std::string_view plugin, std::string_view data) {
  std::string out = "\xfe";
  out += plugin;
  out.push_back('\0');
  // The data runs to the end of the packet with no terminator, so a caller that wants a closing
  // zero must include it.
  out += data;
  return out;
}

// The length is given because the literal starts with a zero byte and would otherwise make an
// empty string.
std::string FakeMysqlServer::OkReply() { return std::string("\x00\x00\x00\x02\x00\x00\x00", 7); }

std::string FakeMysqlServer::ErrorReply(uint16_t number, std::string_view sqlstate,
                                        std::string_view message) {
  std::string out = "\xff";
  PutLe(out, number, 2);
  if (!sqlstate.empty()) {
    out.push_back('#');
    out += sqlstate;
  }
  out += message;
  return out;
}

}  // namespace rowhaul::testing
