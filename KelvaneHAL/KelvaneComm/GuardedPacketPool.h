#pragma once
// The link's packet pool, shared by the carrier thread and every thread that sends: Allocate and
// Free are serialised by a lock of their own (the pool itself takes none).

#include <mutex>

#include "PacketPool.h"

class GuardedPacketPool : public PacketPool {
public:
    GuardedPacketPool(Packet* packets, unsigned short count) : PacketPool(packets, count) {}

    Packet* Allocate() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return PacketPool::Allocate();
    }
    void Free(Packet& item) override {
        std::lock_guard<std::mutex> lock(mMutex);
        PacketPool::Free(item);
    }

private:
    std::mutex mMutex;  // guards the free list (m_available)
};
