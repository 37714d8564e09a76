#pragma once
// A fixed 64 KiB byte buffer holding a window of bytes [start, start + count). A packet is itself
// a list link, so a pool keeps free packets without any storage of its own.
//
// Nothing here allocates after construction and nothing locks: users serialise access.

#include <cstdint>

#include "SinglyLinkedList.h"

typedef uint32_t packetSize_t;

class Packet : public SinglyLinkedList::SingleLink {
public:
    static constexpr packetSize_t kCapacity = 65536;

    Packet();

    // The first held byte.
    operator uint8_t*() { return &m_buffer[m_startIndex]; }
    // The byte at start + index; no bounds check (callers index below Size()).
    uint8_t& operator[](int index) { return m_buffer[m_startIndex + index]; }

    packetSize_t Size() const { return m_count; }
    // False, and nothing changed, when the window would pass the end of the buffer. The new bytes
    // hold whatever the buffer held.
    bool Grow(packetSize_t bytesToGrow);
    // False, and nothing changed, when fewer bytes are held.
    bool ShrinkFront(packetSize_t bytesToShrink);
    bool ShrinkBack(packetSize_t bytesToShrink);
    // Empties the window; zeroes the whole buffer unless preserveContents.
    void Reset(bool preserveContents);

private:
    uint8_t m_buffer[kCapacity];
    packetSize_t m_startIndex = 0;
    packetSize_t m_count = 0;
};
