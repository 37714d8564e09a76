#pragma once
// Small blocking-with-deadline socket helpers shared by the test peers. Loopback only.

#include <chrono>
#include <cstdint>
#include <string>

namespace Kelvane::test {

// A TCP connection to 127.0.0.1:port, retried until the deadline; -1 when none was made.
int connectLoopback(uint16_t port, std::chrono::milliseconds timeout);
// A listening TCP socket on 127.0.0.1 with a free port (written to `port`); -1 on failure.
int listenLoopback(uint16_t& port);
// The bound port of a socket, 0 when unknown.
uint16_t boundPort(int fd);
// Waits until fd is readable; false at the deadline.
bool waitReadable(int fd, std::chrono::milliseconds timeout);
// Sends everything (MSG_NOSIGNAL); false on error.
bool sendAll(int fd, const std::string& bytes);

}  // namespace Kelvane::test
