#pragma once
// An error-checking POSIX mutex: a second lock by the thread that holds it fails instead of
// blocking, and the caller skips its guarded work. The model keeps four of them as statics.

#include <pthread.h>

#include <atomic>

namespace DasApi {

class DasMutex {
  public:
    DasMutex();
    virtual ~DasMutex();
    DasMutex(const DasMutex&) = delete;
    DasMutex& operator=(const DasMutex&) = delete;

    // True when the lock was taken; false when the mutex could not be set up or the lock failed
    // (already held by this thread, for one).
    bool Lock();
    bool Unlock();
    bool IsLocked() const { return mMutexLocked; }

  private:
    bool mMutexInitialized = false;
    // Written by the holder only; atomic so that IsLocked may be asked from any thread.
    std::atomic<bool> mMutexLocked{false};
    pthread_mutex_t mMutexLock;
};

// Holds a DasMutex for a scope when it could be taken; test `Locked()` before the guarded work.
class DasMutexGuard {
  public:
    explicit DasMutexGuard(DasMutex& mutex) : mMutex(mutex), mLocked(mutex.Lock()) {}
    ~DasMutexGuard() {
        if (mLocked) mMutex.Unlock();
    }
    DasMutexGuard(const DasMutexGuard&) = delete;
    DasMutexGuard& operator=(const DasMutexGuard&) = delete;
    bool Locked() const { return mLocked; }

  private:
    DasMutex& mMutex;
    bool mLocked;
};

}  // namespace DasApi
