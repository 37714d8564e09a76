#pragma once
// A connection used by two threads, one of which may close it while the other is blocked on it.
//
// Users take the connection with get() and keep the pointer for the length of one call; the
// descriptor is closed only when the last holder lets go, so its number is never reused under
// a thread still using it. release() takes the connection out of the slot and shuts it down both
// ways, which wakes a thread blocked in a receive or send on it. Thread-safe.

#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "BusSocket.h"

class SharedSocket {
  public:
    std::shared_ptr<Kelvane::UniqueFd> get() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSocket;
    }

    // The descriptor, or `none` when the slot is empty.
    int fd(int none) const {
        std::shared_ptr<Kelvane::UniqueFd> socket = get();
        return socket ? socket->get() : none;
    }

    void reset(Kelvane::UniqueFd socket) {
        auto shared = std::make_shared<Kelvane::UniqueFd>(std::move(socket));
        std::lock_guard<std::mutex> lock(mMutex);
        mSocket = std::move(shared);
    }

    // Empties the slot and shuts the connection down; the caller gets the last reference it
    // knows of (null when the slot was empty). `shutdownError` is 0 or the shutdown's errno.
    std::shared_ptr<Kelvane::UniqueFd> release(int& shutdownError) {
        std::shared_ptr<Kelvane::UniqueFd> socket;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            socket = std::move(mSocket);
        }
        shutdownError = 0;
        if (socket && ::shutdown(socket->get(), SHUT_RDWR) != 0) {
            shutdownError = errno;
        }
        return socket;
    }

  private:
    mutable std::mutex mMutex;  // guards mSocket
    std::shared_ptr<Kelvane::UniqueFd> mSocket;
};
