#pragma once
// Socket calls of the bus transport (AF_UNIX, SOCK_SEQPACKET), shared by the broker, the
// client, the weld-data receiver and the tools. Every function returns 0 or more on success
// and a negative errno on failure; none logs.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Kelvane {

// A descriptor closed on destruction. Close errors at destruction are ignored: there is no
// caller left to tell.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    int release() {
        int fd = mFd;
        mFd = -1;
        return fd;
    }
    // Closes the descriptor now; 0 or the negative errno of close.
    int reset(int fd = -1) noexcept;

private:
    int mFd = -1;
};

// A new socket of the bus type (close-on-exec), or a negative errno.
int openBusSocket();
// Connects a new bus socket to the path: the descriptor, or a negative errno (-ENAMETOOLONG
// when the path does not fit a socket address).
int connectBusSocket(const std::string& path);
// Binds the socket to the path: 0 or a negative errno.
int bindBusSocket(int fd, const std::string& path);

// Receives one packet into `buffer` (kMaxBusMessageSize + 1 bytes) and NUL-terminates it.
// Returns the length, 0 when the peer closed, -EMSGSIZE for a packet longer than the limit
// (it is consumed and discarded), or another negative errno. EINTR is retried.
ssize_t receiveBusPacket(int fd, char* buffer);

// What is at a path, for the callers that may remove a stale socket file.
enum class PathKind { Missing, Socket, Fifo, Other };
PathKind pathKind(const std::string& path);

}  // namespace Kelvane
