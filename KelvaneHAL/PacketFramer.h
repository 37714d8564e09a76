#pragma once
// Receive side of the carrier link: turns the port's byte stream into whole frames.
//
// Frame: 0x0A, command, length N (LE16), header CRC (wire order), N payload bytes, and when N > 0
// the payload CRC. A received frame is handed out as a Packet holding it exactly as it came off
// the wire. Bytes before a start byte are dropped; after any error the framer resynchronises on
// the next start byte (a start byte inside a frame is ordinary data).
//
// The framer holds one working packet from the pool while it waits for a frame and lets go of it
// when it hands the frame out. Not thread-safe: the link runs it under its read lock.

#include <cstdint>

#include "IBufferedSerial.h"
#include "Packet.h"
#include "PacketPool.h"

class PacketFramer {
public:
    enum state_e { StateIdle = 0, StateRxHeader = 1, StateRxPayload = 2 };
    enum rxPacketStatus_e {
        RxPacketWaiting = 0,
        RxHeaderCrcFailed = 1,
        RxPayloadCrcFailed = 2,
        RxPayloadSizeInvalid = 3,
        RxPacketIsValid = 4,
    };

    static constexpr uint16_t kHeaderSize = 6;
    static constexpr uint16_t kCrcSize = 2;
    // The longest payload whose whole frame fits one Packet.
    static constexpr uint32_t kMaxPayload = Packet::kCapacity - kHeaderSize - kCrcSize;

    PacketFramer(IBufferedSerial& iBufferedSerial, PacketPool& packetPool, uint8_t packetStart_Input);
    virtual ~PacketFramer();
    PacketFramer(const PacketFramer&) = delete;
    PacketFramer& operator=(const PacketFramer&) = delete;

    // Reads bytes until the port has none or a frame is complete. On RxPacketIsValid the frame
    // goes out through pPacket and belongs to the caller (it returns it to the pool). Otherwise
    // the status of the last header or payload step: an error is reported only when the bytes ran
    // out before a later step replaced it. With the pool empty nothing is read.
    uint8_t Process(Packet*& pPacket);
    // Feeds one byte, as Process does for each byte it reads; needs a working packet (Process
    // takes one). Returns the status of this byte's step, or RxPacketWaiting for an idle byte.
    uint8_t ProcessByte(uint8_t byte);
    // Writes all held bytes of the packet with one WriteBytes call.
    void Send(Packet& packet);

    state_e State() const { return mState; }

private:
    void ProcessByte_Idle(uint8_t byte);
    uint8_t ProcessByte_RxHeader(uint8_t byte);
    uint8_t ProcessByte_RxPayload(uint8_t byte);
    bool ReceiveByte(uint8_t byte);
    void Resync();

    const uint8_t mPacketStart;
    state_e mState = StateIdle;
    uint8_t mHeaderBytesReceived = 0;
    uint16_t mPayloadBytesReceived = 0;
    uint16_t mPayloadSize = 0;
    IBufferedSerial& mIBufferedSerial;
    PacketPool& mPacketPool;
    Packet* mPacketPtr = nullptr;
    uint8_t mReceivedHeader[7] = {};
    uint8_t mReceivedPayload[Packet::kCapacity] = {};
};
