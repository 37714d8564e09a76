#pragma once
// The lock that lets the cloud handler empty a log in place while its writers go on appending.
//
// The handler sends a log that is still written, then empties it, but only when its size is still
// what was sent. Without a lock, a line appended between that size check and the truncation would
// be cut off unsent. Each writer holds the file shared around its writes, and the handler holds it
// exclusively around the check and the truncation: a line is either in the size checked (and the
// log kept whole) or written after the truncation.
//
// The locks are flock(2) locks, so they hold between processes and between two descriptors of the
// one process (the cloud service both writes its request traces and empties them). Neither side
// waits for ever on the other: a writer whose wait runs out writes anyway, as a hung handler must
// not stop the logs; a handler whose wait runs out keeps the log whole.
//
// Thread safety: any thread; each lock is its own descriptor's.

#include <chrono>
#include <string>

namespace Kelvane {

// How long a writer waits for a handler that is emptying the log: the handler holds it for two
// system calls.
inline constexpr std::chrono::milliseconds kLogWriterWait{100};
// How long the handler waits for the writers: each holds it for one line.
inline constexpr std::chrono::milliseconds kLogEmptyingWait{1000};

// Takes `fd`'s file shared for a writer, waiting at most kLogWriterWait. False if the wait ran
// out or the file cannot be locked; the caller writes anyway. Closing `fd` releases it.
bool lockLogForAppending(int fd);

// Takes `fd`'s file exclusively for emptying it, waiting at most `wait`. False if a writer kept it
// or it cannot be locked (errno says which: EWOULDBLOCK for a writer). Released by unlockLog() or
// by closing every descriptor of that open.
bool lockLogForEmptying(int fd, std::chrono::milliseconds wait = kLogEmptyingWait);

void unlockLog(int fd);

// A writer's shared lock on the log at `path`, held through a descriptor of its own for the
// object's life; for a writer whose file is behind a library (spdlog's sink), or that renames it
// between writes. A file that cannot be opened is written unlocked.
class LogAppendLock {
  public:
    explicit LogAppendLock(const std::string& path);
    ~LogAppendLock();
    LogAppendLock(const LogAppendLock&) = delete;
    LogAppendLock& operator=(const LogAppendLock&) = delete;

  private:
    int mFd;
};

}  // namespace Kelvane
