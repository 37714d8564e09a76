#pragma once
// A blocking TCP client connection with send and receive time-outs (4 s by default).
//
// Errors are positive errno values, 0 for success; a step that fails without setting errno
// reports EIO. The connection is a SharedSocket: one thread may Exit() while another is blocked
// in Send() or Receive(), which then fail at once; the descriptor is never closed twice nor
// reused under a user. Failures are logged (and printed when verbosity is 0 or more) where they
// happen.

#include <netinet/in.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "ExternalIO/SharedSocket.h"

class TCPClient {
  public:
    static constexpr int NO_ERROR = 0;
    static constexpr int INVALID_SOCKET_FILE_DESCRIPTOR = -1;
    static constexpr int INVALID_PORT = -2;
    static constexpr int SOCKET_TIMEOUT_SECONDS = 4;

    TCPClient();
    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // Creates the socket, sets both time-outs and connects (the connect is bounded by the send
    // time-out). On failure the socket stays open until Exit().
    int Setup(const std::string& addressText, int port);
    // Connects the socket of the last Setup again (after its connect failed): 0 or errno (EBADF
    // when there is no socket).
    int RetrySetup();
    // Shuts the connection down both ways and closes it: 0, or the errno of the last failing
    // step. With no socket it does nothing and returns 0.
    int Exit();

    int GetSocketTimeoutSeconds() const { return static_cast<int>(socketTimeout.tv_sec); }
    // The time-out both directions use from the next Setup on (tests shorten it).
    void SetSocketTimeout(timeval timeout) { socketTimeout = timeout; }
    // The socket, or INVALID_SOCKET_FILE_DESCRIPTOR.
    int GetSocketFileDescriptor() const { return socketFileDescriptor.fd(INVALID_SOCKET_FILE_DESCRIPTOR); }

  protected:
    // Sends the whole buffer (never raising SIGPIPE), then waits, up to the receive time-out,
    // for the first byte of the answer without taking it. 0 or errno.
    int Send(const uint8_t* buffer, size_t length);
    // Zeroes the buffer and receives at most `length` bytes: the count, 0 when the peer closed,
    // -1 on error (errno set).
    ssize_t Receive(uint8_t* buffer, size_t length);
    // One receive that does not wait, and logs nothing: the count, 0 when the peer closed, -1
    // with errno (EAGAIN when nothing is there, EBADF with no socket). With `peek` the bytes stay.
    ssize_t ReceiveNoWait(uint8_t* buffer, size_t length, bool peek);

    std::string addressString;
    int portNumber = INVALID_PORT;
    sockaddr_in server{};
    timeval socketTimeout{SOCKET_TIMEOUT_SECONDS, 0};

  private:
    // Connects `fd` to `server` (a blocking connect, retried when interrupted): 0 or errno, logged.
    int ConnectToServer(int fd);

    SharedSocket socketFileDescriptor;
};

namespace ExternalIO::detail {
// errno, or EIO when a failure left it 0.
int failureErrno();
// Writes `text` to standard output when verbosity is 0 or more, with the error's text on a line
// of its own (NextLine), at the end of the same line (SameLine) or not at all (None).
enum class ErrorText { None, NextLine, SameLine };
void printConsole(const std::string& text, int error, ErrorText errorText);
}  // namespace ExternalIO::detail
