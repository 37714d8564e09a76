/*
 * Puts a time limit on flock(2) by polling it: writers ask for a shared lock and the emptying side
 * for an exclusive one, both through lockWithin().
 */
#include "LogAppendLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace Kelvane {

namespace {

// flock without blocking, tried again every millisecond until `wait` has passed: a blocking
// flock could not be bounded.
bool lockWithin(int fd, int operation, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // The lock is tried before the deadline is checked, so a wait of 0 still makes one
        // attempt; an error other than a held lock ends the wait at once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

bool lockLogForAppending(int fd) { return lockWithin(fd, LOCK_SH, kLogWriterWait); }

bool lockLogForEmptying(int fd, std::chrono::milliseconds wait) { return lockWithin(fd, LOCK_EX, wait); }

void unlockLog(int fd) { ::flock(fd, LOCK_UN); }

// O_NONBLOCK keeps the open from hanging on a FIFO with no writer.
LogAppendLock::LogAppendLock(const std::string& path)
    : mFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    if (mFd >= 0) {
        lockLogForAppending(mFd);
    }
}

LogAppendLock::~LogAppendLock() {
    if (mFd >= 0) {
        ::close(mFd);
    }
}

}  // namespace Kelvane
