#pragma once
// The RTA gateway module's side of the line protocol, played on loopback: it connects to the
// server, sends inbound lines and reads the answers. Used in-process by the tests and, through
// RtaModulePeerMain, as a program.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kelvane::test {

class RtaModulePeer {
  public:
    RtaModulePeer() = default;
    ~RtaModulePeer();
    RtaModulePeer(const RtaModulePeer&) = delete;
    RtaModulePeer& operator=(const RtaModulePeer&) = delete;

    // The inbound line for `text`: the 0xAA header, the text, CR LF.
    static std::string inboundLine(const std::string& text) { return "\xAA" + text + "\r\n"; }
    // The (up to 28) numbers of an outbound line, in order.
    static std::vector<long> answerNumbers(const std::string& answer);

    bool connect(uint16_t port, std::chrono::milliseconds timeout);
    bool send(const std::string& bytes);
    // The next answer up to and including its CR LF; nullopt at the time-out or a close.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // True when the server closed the connection within the time (pending bytes are dropped).
    bool waitForClose(std::chrono::milliseconds timeout);
    void close();
    // Closes with a reset (SO_LINGER 0) instead of an orderly FIN.
    void resetConnection();
    bool connected() const { return mFd >= 0; }

  private:
    int mFd = -1;
    std::string mPending;
};

}  // namespace Kelvane::test
