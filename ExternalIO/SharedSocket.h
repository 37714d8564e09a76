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
        std::shared_ptr<Kelvane::UniqueFd> shared(new Kelvane::UniqueFd(std::move(socket)), closeLast);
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

    // Lets go of a reference taken from release(). When it was the last one the descriptor closes
    // here and close's result comes back (0 or a negative errno); otherwise 0, and the thread still
    // holding it closes the descriptor when it lets go. The reference count orders the other
    // thread's last use before the close.
    static int drop(std::shared_ptr<Kelvane::UniqueFd> socket) {
        int result = 0;
        tCloseResult = &result;
        socket.reset();
        tCloseResult = nullptr;
        return result;
    }

  private:
    static void closeLast(Kelvane::UniqueFd* socket) {
        const int result = socket->reset();
        if (tCloseResult != nullptr) {
            *tCloseResult = result;
        }
        delete socket;
    }

    // Where drop() on this thread wants the result of a close it causes.
    static inline thread_local int* tCloseResult = nullptr;

    mutable std::mutex mMutex;  // guards mSocket
    std::shared_ptr<Kelvane::UniqueFd> mSocket;
};
