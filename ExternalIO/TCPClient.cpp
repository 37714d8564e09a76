/*
 * One connection is driven through a fixed sequence: Setup creates the socket and connects it,
 * RetrySetup repeats just the connect on the same socket, and Exit shuts it down and lets it go.
 * Send and Receive form a pair, since Send returns only after an answer has begun to arrive, the
 * peer has closed or an error has occurred. The calls after Setup take a shared reference from the
 * slot first, so an Exit in another thread cannot close the descriptor under them.
 */
#include "ExternalIO/TCPClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

namespace ExternalIO::detail {

// Callers clear errno before the call they check, so a failure that leaves it at 0 becomes EIO.
// Returning the 0 itself would look like success.
int failureErrno() { return errno != 0 ? errno : EIO; }

void printConsole(const std::string& text, int error, ErrorText errorText) {
    if (KelvaneErrorLog::gVerbosity < 0) {
        return;
    }
    switch (errorText) {
        case ErrorText::None:
            std::printf("%s\n", text.c_str());
            break;
        case ErrorText::NextLine:
            std::printf("%s\n%s\n", text.c_str(), std::strerror(error));
            break;
        case ErrorText::SameLine:
            std::printf("%s%s\n", text.c_str(), std::strerror(error));
            break;
    }
    // Flushed so that the message appears at once even when standard output is a pipe or a file.
    std::fflush(stdout);
}

}  // namespace ExternalIO::detail

using ExternalIO::detail::ErrorText;
using ExternalIO::detail::failureErrno;
using ExternalIO::detail::printConsole;

TCPClient::TCPClient() = default;

int TCPClient::Setup(const std::string& addressText, int port) {
    addressString = addressText;
    portNumber = port;

    errno = 0;
    Kelvane::UniqueFd created(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!created.valid()) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient was unable to create endpoint on a socket. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient was unable to create endpoint on a socket.", error, ErrorText::NextLine);
        return error;
    }
    // The number is copied before the move empties `created`. The slot takes the socket before the
    // address and time-outs are handled, so Exit can find and close it if a later step fails.
    const int fd = created.get();
    socketFileDescriptor.reset(std::move(created));

    server = sockaddr_in{};
    // inet_pton returns 0 for malformed text without touching errno. With errno cleared, an
    // address such as "abc" is reported as EIO and not as whatever an earlier call left behind.
    errno = 0;
    if (::inet_pton(AF_INET, addressText.c_str(), &server.sin_addr) != 1) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient was unable to resolve the server's IP address. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient was unable to resolve the server's  IP address.", error, ErrorText::None);
        return error;
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &socketTimeout, sizeof socketTimeout) != 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient was unable to set socket time out on recv. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient was unable to set socket time out on recv.", error, ErrorText::None);
        return error;
    }
    // On Linux this limit covers connect as well, so it has to be set before ConnectToServer runs;
    // a connect that runs out of time fails with EINPROGRESS.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &socketTimeout, sizeof socketTimeout) != 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient was unable to set socket time out on send. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient was unable to set socket time out on send.", error, ErrorText::None);
        return error;
    }
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (const int error = ConnectToServer(fd)) {
        return error;
    }
    KLOG_INFO("TCPClient connected to server.");
    return NO_ERROR;
}

// Reuses the socket with its time-outs and the address stored in `server`, so it depends on an
// earlier Setup having filled them in.
int TCPClient::RetrySetup() {
    std::shared_ptr<Kelvane::UniqueFd> socket = socketFileDescriptor.get();
    if (!socket) {
        return EBADF;
    }
    if (const int error = ConnectToServer(socket->get())) {
        return error;
    }
    KLOG_INFO("TCPClient connected to ADAM server.");
    return NO_ERROR;
}

int TCPClient::ConnectToServer(int fd) {
    errno = 0;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient failed to connect to server. errno - {}: {}", error, std::strerror(error));
        return error;
    }
    return NO_ERROR;
}

int TCPClient::Exit() {
    int shutdownError = 0;
    std::shared_ptr<Kelvane::UniqueFd> socket = socketFileDescriptor.release(shutdownError);
    if (!socket) {
        return NO_ERROR;
    }
    int result = NO_ERROR;
    // A peer that already closed its side leaves nothing to shut down: that is not a failed
    // exit, and it must not turn a clean stop into a non-zero exit status.
    if (shutdownError != 0 && shutdownError != ENOTCONN) {
        KLOG_ERROR("TCPClient an error occured while shutting down the socket connection. errno - {}: {}",
                   shutdownError, std::strerror(shutdownError));
        printConsole("TCPClient an error occured while shutting down the socket connection. errno - ",
                     shutdownError, ErrorText::SameLine);
        result = shutdownError;
    }
    // A worker still inside a call holds its own reference; the descriptor closes when it lets go.
    if (const int closeError = -SharedSocket::drop(std::move(socket))) {
        KLOG_ERROR("TCPClient an error occured while closing the socket connection. errno - {}: {}", closeError,
                   std::strerror(closeError));
        printConsole("TCPClient an error occured while closing the socket connection. errno - ", closeError,
                     ErrorText::SameLine);
        // A close error replaces an earlier shutdown error: both are logged, but the caller gets
        // only this one.
        result = closeError;
    }
    return result;
}

int TCPClient::Send(const uint8_t* buffer, size_t length) {
    std::shared_ptr<Kelvane::UniqueFd> socket = socketFileDescriptor.get();
    const int fd = socket ? socket->get() : INVALID_SOCKET_FILE_DESCRIPTOR;
    // Without a socket errno becomes EBADF, so the failure branch below reports a missing socket
    // and a failed send in the same way.
    errno = socket ? 0 : EBADF;
    const ssize_t sent = socket ? ::send(fd, buffer, length, MSG_NOSIGNAL) : -1;
    if (sent < 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient failed to send request to ADAM module. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient failed to send request to ADAM module. errno - ", error, ErrorText::SameLine);
        return error;
    }
    if (static_cast<size_t>(sent) < length) {
        // A short send is no failure to the system and leaves errno at 0, so 40 of 100 bytes sent
        // is returned as EIO. The remaining 60 are not sent.
        const int error = failureErrno();
        KLOG_ERROR("TCPClient only sent {} bytes out of {}. errno - {}: {}", sent, length, error,
                   std::strerror(error));
        printConsole("TCPClient only sent " + std::to_string(sent) + " bytes out of " +
                         std::to_string(length) + " . errno - ",
                     error, ErrorText::SameLine);
        return error;
    }
    uint8_t first = 0;
    errno = 0;
    // No answer within the time-out makes recv fail with EAGAIN, which is returned although the
    // request went out. A closed connection gives 0, which passes as success here and shows up as
    // a count of 0 in the next Receive.
    if (::recv(fd, &first, 1, MSG_PEEK) < 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient an error occured while sending request to ADAM module. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient an error occured while sending request to ADAM module. errno - ", error,
                     ErrorText::SameLine);
        return error;
    }
    return NO_ERROR;
}

ssize_t TCPClient::Receive(uint8_t* buffer, size_t length) {
    // A reply shorter than the buffer is followed by zeros: 10 bytes in a buffer of 64 leave 54
    // zero bytes. A reply that fills the buffer has no zero after it.
    std::memset(buffer, 0, length);
    std::shared_ptr<Kelvane::UniqueFd> socket = socketFileDescriptor.get();
    if (!socket) {
        errno = EBADF;
        return -1;
    }
    const ssize_t count = ::recv(socket->get(), buffer, length, 0);
    if (count < 0) {
        const int error = failureErrno();
        KLOG_ERROR("TCPClient an error occured while receiving data from server. errno - {}: {}", error,
                   std::strerror(error));
        printConsole("TCPClient an error occured while receiving data from server.", error,
                     ErrorText::NextLine);
        // Logging and printing may have changed errno, so the saved value is put back for the
        // caller.
        errno = error;
    }
    return count;
}

ssize_t TCPClient::ReceiveNoWait(uint8_t* buffer, size_t length, bool peek) {
    std::shared_ptr<Kelvane::UniqueFd> socket = socketFileDescriptor.get();
    if (!socket) {
        errno = EBADF;
        return -1;
    }
    // MSG_DONTWAIT applies to this one call, so the socket itself stays blocking for Send and
    // Receive.
    return ::recv(socket->get(), buffer, length, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
}
