// A scripted MySQL-protocol peer on a loopback port, for the greetings and
// replies that a real server cannot be made to send.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rowhaul::testing {

class FakeMysqlServer {
 public:
  // One step of the conversation: send a packet's payload, read one packet
  // from the client, or answer the client's TLS handshake (after its TLS
  // request) and go on over TLS.
  struct Step {
    enum class Kind { kSend, kReceive, kStartTls } kind;
    std::string payload;
  };
  static Step Send(std::string payload) {
    return {Step::Kind::kSend, std::move(payload)};
  }
  static Step Receive() { return {Step::Kind::kReceive, ""}; }
  static Step StartTls() { return {Step::Kind::kStartTls, ""}; }

  // Listens on 127.0.0.1 and plays `script` to each client in turn; the
  // packets' sequence numbers continue from the last one read. A script
  // with StartTls needs the server's certificate and key files (PEM).
  explicit FakeMysqlServer(std::vector<Step> script, std::string tls_cert = "",
                           std::string tls_key = "");
  ~FakeMysqlServer();
  FakeMysqlServer(const FakeMysqlServer&) = delete;
  FakeMysqlServer& operator=(const FakeMysqlServer&) = delete;

  int port() const { return port_; }
  // The payloads the clients sent, in order.
  std::vector<std::string> received() const;

  // Capability flags of the protocol.
  static constexpr uint32_t kProtocol41 = 0x200;
  static constexpr uint32_t kSsl = 0x800;
  static constexpr uint32_t kModernCapabilities =
      0x1 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000 | 0x100000;

  // An initial handshake packet of `protocol_version`, offering
  // `capabilities` and naming `plugin`.
  static std::string Greeting(uint8_t protocol_version, uint32_t capabilities,
                              std::string_view plugin = "mysql_native_password");
  // An authentication method switch request to `plugin` with `data`.
  static std::string AuthSwitch(std::string_view plugin, std::string_view data);
  // An error reply; an empty `sqlstate` leaves out the SQLSTATE marker.
  static std::string ErrorReply(uint16_t number, std::string_view sqlstate,
                                std::string_view message);
  // An OK reply without rows or warnings.
  static std::string OkReply();

 private:
  void Serve();
  void Converse(int client);

  std::vector<Step> script_;
  std::string tls_cert_;
  std::string tls_key_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex received_mutex_;
  std::vector<std::string> received_;  // guarded by received_mutex_
  std::thread thread_;
};

}  // namespace rowhaul::testing
