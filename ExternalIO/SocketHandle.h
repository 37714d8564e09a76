#pragma once
// An owned socket descriptor: closed once, by its destructor or by close(), never twice.
// Copying is deleted; moving hands the descriptor over.

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "KelvaneErrorLog.h"

class SocketHandle {
  public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : mFd(fd) {}
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    SocketHandle(SocketHandle&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) {
            close();
            mFd = std::exchange(other.mFd, -1);
        }
        return *this;
    }
    ~SocketHandle() noexcept {
        if (int error = close()) {
            KLOG_ERROR("closing socket failed: {}", error);
        }
    }

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }

    // 0 or the errno of close(); the descriptor is released either way. Not retried on EINTR:
    // on Linux the descriptor is gone after the first call whatever it returned.
    int close() noexcept {
        if (mFd < 0) return 0;
        const int result = ::close(std::exchange(mFd, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int mFd = -1;
};
