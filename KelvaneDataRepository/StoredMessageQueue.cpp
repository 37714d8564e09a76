/*
 * Passes messages between threads, with a byte count that add() raises and takeAll() clears as the
 * measure of fullness. add() sleeps on mRoom while the queue is full and waiting is allowed;
 * takeAll(), close() and holdBackPressure() change what that wait depends on under mMutex and then
 * wake it.
 */
#include "StoredMessageQueue.h"

#include <cstring>

#include "KelvaneErrorLog.h"

namespace Kelvane::repository {

size_t approximateTreeBytes(const cJSON* tree) {
    if (tree == nullptr) {
        return 0;
    }
    // Nesting is bounded by the parser's limit, so the recursion is too.
    size_t bytes = sizeof(cJSON);
    if (tree->string != nullptr) {
        bytes += std::strlen(tree->string) + 1;
    }
    if (tree->valuestring != nullptr) {
        bytes += std::strlen(tree->valuestring) + 1;
    }
    for (const cJSON* child = tree->child; child != nullptr; child = child->next) {
        bytes += approximateTreeBytes(child);
    }
    return bytes;
}

void StoredMessageQueue::add(const std::string& channel, bool flush, MessageProxyType&& payload) {
    // Measured before the lock, so the tree walk does not hold up the other thread, and before the
    // payload is moved away below.
    const size_t bytes = sizeof(Entry) + channel.size() + approximateTreeBytes(payload.payload());
    std::unique_lock<std::mutex> lock(mMutex);
    // The bound is tested before adding, so one message may overshoot it: with a bound of 100 and
    // 90 held, a message of 50 goes in at once and makes 140; the next one waits.
    if (mBytes >= mMaxBytes && mayWait()) {
        const auto start = std::chrono::steady_clock::now();
        KLOG_CRITICAL("{} received messages ({} bytes) wait to be stored; no more is read from the bus until "
                      "they are",
                      mEntries.size(), mBytes);
        mRoom.wait(lock, [&] { return mBytes < mMaxBytes || !mayWait(); });
        KLOG_WARN("Reading from the bus again after {} ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                      .count());
    }
    mEntries.push_back(Entry{channel, flush, std::move(payload), bytes});
    mBytes += bytes;
}

std::deque<StoredMessageQueue::Entry> StoredMessageQueue::takeAll() {
    std::deque<Entry> taken;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        taken.swap(mEntries);
        mBytes = 0;
    }
    mRoom.notify_all();
    return taken;
}

void StoredMessageQueue::putBack(std::deque<Entry>&& entries) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Walking backwards keeps the order: A, B put back before C gives B, C and then A, B, C. The
    // bound is not applied here, so mBytes may exceed it.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        mBytes += entry->bytes;
        mEntries.push_front(std::move(*entry));
    }
}

void StoredMessageQueue::open() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
}

void StoredMessageQueue::close() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = false;
    }
    mRoom.notify_all();
}

void StoredMessageQueue::holdBackPressure(int change) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mHeld += change;
    }
    mRoom.notify_all();
}

size_t StoredMessageQueue::size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

size_t StoredMessageQueue::bytes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytes;
}

}  // namespace Kelvane::repository
