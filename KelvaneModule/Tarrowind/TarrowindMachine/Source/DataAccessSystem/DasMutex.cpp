#include "DataAccessSystem/DasMutex.h"

namespace DasApi {

DasMutex::DasMutex() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return;
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
        pthread_mutex_init(&mMutexLock, &attributes) == 0) {
        mMutexInitialized = true;
    }
    pthread_mutexattr_destroy(&attributes);
}

DasMutex::~DasMutex() {
    if (mMutexInitialized) pthread_mutex_destroy(&mMutexLock);
}

bool DasMutex::Lock() {
    if (!mMutexInitialized || pthread_mutex_lock(&mMutexLock) != 0) return false;
    mMutexLocked = true;
    return true;
}

bool DasMutex::Unlock() {
    if (!mMutexInitialized) return false;
    // Cleared before the unlock, while this thread still holds it; a refused unlock (not the
    // holder) puts it back.
    bool wasLocked = mMutexLocked.load();
    mMutexLocked = false;
    if (pthread_mutex_unlock(&mMutexLock) != 0) {
        mMutexLocked = wasLocked;
        return false;
    }
    return true;
}

}  // namespace DasApi
