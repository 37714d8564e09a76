/*
 * Moves the ends of a window over a fixed buffer by changing its start and count; held bytes are
 * never copied.
 */
#include "Packet.h"

#include <cstring>

Packet::Packet() { Reset(false); }

bool Packet::Grow(packetSize_t bytesToGrow) {
    // Compared in 64 bits so a huge request cannot wrap past the check.
    if (static_cast<uint64_t>(m_startIndex) + m_count + bytesToGrow > kCapacity) {
        return false;
    }
    m_count += bytesToGrow;
    return true;
}

bool Packet::ShrinkFront(packetSize_t bytesToShrink) {
    if (bytesToShrink > m_count) {
        return false;
    }
    // Space given up at the front returns only with Reset: at start 100 and count 0, Grow allows
    // at most 65436 bytes.
    m_startIndex += bytesToShrink;
    m_count -= bytesToShrink;
    return true;
}

bool Packet::ShrinkBack(packetSize_t bytesToShrink) {
    if (bytesToShrink > m_count) {
        return false;
    }
    m_count -= bytesToShrink;
    return true;
}

void Packet::Reset(bool preserveContents) {
    m_startIndex = 0;
    m_count = 0;
    if (!preserveContents) {
        std::memset(m_buffer, 0, sizeof(m_buffer));
    }
}
