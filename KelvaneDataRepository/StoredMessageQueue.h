#pragma once
// The messages of the stored channels on their way from the bus client's receive thread to the
// main loop, which numbers and stores them. The bus client's own deferred queue drops whatever
// does not fit in its 128 entries, and one weld's trace alone is hundreds of messages arriving
// at once; this queue never drops.
//
// Its bound is one of memory: while the messages held take `maxBytes` or more, add() waits
// until the main loop has taken them, so the receive thread stops reading and the bus buffers
// the rest (back-pressure, logged as critical once per stall) instead of anything being lost
// here. The wait holds the bus client's handler mutex, so it is only allowed while the main
// loop needs nothing of the client: not before open(), not inside a letThrough() pass (the
// main loop running its deferred handlers, which take that mutex) and not after close(). Then
// add() takes the message whatever the bound.
//
// Threads: add() on the receive thread; takeAll(), open(), close() and letThrough() on the
// main loop (takeAll() may also run inside a deferred handler). Lock order: the client's
// handler mutex, then this queue's mutex; nothing else is taken under it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "MessageProxyType.h"

namespace Kelvane::repository {

class StoredMessageQueue {
  public:
    struct Entry {
        std::string channel;
        bool flush;  // the store is flushed once this message is in it
        MessageProxyType payload;
        size_t bytes;
    };

    explicit StoredMessageQueue(size_t maxBytes) : mMaxBytes(maxBytes) {}

    // Appends the message; may wait for room (see above).
    void add(const std::string& channel, bool flush, MessageProxyType&& payload);
    // Everything queued, oldest first; wakes a waiting add().
    std::deque<Entry> takeAll();
    // Puts entries taken and not stored back before everything queued since, in their order.
    void putBack(std::deque<Entry>&& entries);

    // The main loop takes messages from now on: a full queue makes add() wait.
    void open();
    // The main loop takes no more: add() never waits again and a waiting one goes on.
    void close();

    // While the returned pass lives, add() does not wait (and a waiting one goes on).
    class Pass {
      public:
        explicit Pass(StoredMessageQueue& queue) : mQueue(&queue) { mQueue->holdBackPressure(+1); }
        ~Pass() {
            if (mQueue != nullptr) {
                mQueue->holdBackPressure(-1);
            }
        }
        Pass(Pass&& other) noexcept : mQueue(other.mQueue) { other.mQueue = nullptr; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;

      private:
        StoredMessageQueue* mQueue;
    };
    Pass letThrough() { return Pass(*this); }

    size_t size() const;
    size_t bytes() const;

  private:
    void holdBackPressure(int change);
    // Expects mMutex held.
    bool mayWait() const { return mOpen && mHeld == 0; }

    const size_t mMaxBytes;
    mutable std::mutex mMutex;  // guards everything below
    std::condition_variable mRoom;
    std::deque<Entry> mEntries;
    size_t mBytes = 0;
    bool mOpen = false;
    int mHeld = 0;
};

// Roughly what a parsed JSON tree takes in memory: its nodes and their texts.
size_t approximateTreeBytes(const cJSON* tree);

}  // namespace Kelvane::repository
