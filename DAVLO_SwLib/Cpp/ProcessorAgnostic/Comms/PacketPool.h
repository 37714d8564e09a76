#pragma once
// A fixed pool over items owned by somebody else: the pool only links them on its free list,
// which it uses as a stack (the item freed last is handed out next).
//
// Not thread-safe; a user shared by threads wraps Allocate and Free in a lock.

#include "Packet.h"
#include "SinglyLinkedList.h"

template <typename MPItem>
class MemoryPool {
public:
    // Prepends the items one after another, so the last item of the array is handed out first.
    MemoryPool(MPItem* items, unsigned short count) {
        for (unsigned short i = 0; i < count; ++i) {
            m_available.Prepend(items[i]);
        }
    }
    virtual ~MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Null when every item is out.
    virtual MPItem* Allocate() { return static_cast<MPItem*>(m_available.RemoveFirst()); }
    virtual void Free(MPItem& item) { m_available.Prepend(item); }

protected:
    SinglyLinkedList m_available;
};

class PacketPool : public MemoryPool<Packet> {
public:
    PacketPool(Packet* packets, unsigned short count) : MemoryPool<Packet>(packets, count) {}

    // The packet arrives empty and zeroed.
    Packet* Allocate() override {
        Packet* packet = MemoryPool<Packet>::Allocate();
        if (packet != nullptr) {
            packet->Reset(false);
        }
        return packet;
    }
};
