/*
 * Plays one client connection with time-limited reads. Bytes received by readLine() gather in
 * mPending, which is searched for CR LF before the socket is touched, so what follows a line waits
 * for the next call. close() drops both the descriptor and those bytes, and connect() calls it
 * first, so a new connection starts empty.
 */
#include "RtaModulePeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "LoopbackSocket.h"

namespace Kelvane::test {

RtaModulePeer::~RtaModulePeer() { close(); }

std::vector<long> RtaModulePeer::answerNumbers(const std::string& answer) {
    std::vector<long> numbers;
    std::stringstream stream(answer);
    std::string item;
    // An empty or non-numeric item gives 0, and strtol stops at the line end: "1,,3" with its CR
    // LF gives 1, 0, 3.
    for (int i = 0; i < 28 && std::getline(stream, item, ','); ++i) {
        numbers.push_back(std::strtol(item.c_str(), nullptr, 10));
    }
    return numbers;
}

bool RtaModulePeer::connect(uint16_t port, std::chrono::milliseconds timeout) {
    close();
    mFd = connectLoopback(port, timeout);
    return mFd >= 0;
}

bool RtaModulePeer::send(const std::string& bytes) { return mFd >= 0 && sendAll(mFd, bytes); }

std::optional<std::string> RtaModulePeer::readLine(std::chrono::milliseconds timeout) {
    // One deadline covers all the reads, so data trickling in cannot stretch the wait. A line
    // already buffered is returned even with a zero time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int reads = 0; reads < 10000 && mFd >= 0; ++reads) {
        const size_t end = mPending.find("\r\n");
        if (end != std::string::npos) {
            std::string line = mPending.substr(0, end + 2);
            mPending.erase(0, end + 2);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(mFd, left)) return std::nullopt;
        char buffer[512];
        const ssize_t count = ::recv(mFd, buffer, sizeof buffer, 0);
        if (count <= 0) return std::nullopt;
        mPending.append(buffer, static_cast<size_t>(count));
    }
    return std::nullopt;
}

bool RtaModulePeer::waitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int reads = 0; reads < 10000 && mFd >= 0; ++reads) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(mFd, left)) return false;
        char buffer[512];
        // An end of stream and an error both count as closed; mFd is kept, so connected() stays
        // true until close().
        if (::recv(mFd, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

void RtaModulePeer::resetConnection() {
    if (mFd >= 0) {
        linger option{1, 0};
        ::setsockopt(mFd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    close();
}

void RtaModulePeer::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    mPending.clear();
}

}  // namespace Kelvane::test
