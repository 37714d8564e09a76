/*
 * Runs a three-state machine one byte at a time: idle looks for the start byte, then the header
 * and the payload with its CRC are each gathered in an array of their own. A part is copied into
 * the working packet only after its CRC matches, so the packet holds no unchecked bytes. State,
 * counters and arrays persist between Process calls, so a frame may arrive split over many of
 * them. A failure returns to idle, and the next start byte empties the packet for reuse.
 */
#include "PacketFramer.h"

#include <cstdio>
#include <cstring>

#include "HalGlobals.h"
#include "KelvaneComm/crc16.h"
#include "KelvaneErrorLog.h"

namespace {

// Low byte first: 0x34 0x12 gives 0x1234. Received CRCs are read this way too, because getCrc16
// returns its result already swapped to match.
uint16_t wordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void reportCrcMismatch(const char* part, uint16_t received, uint16_t expected) {
    KLOG_WARN("{} CRC received {} != {} expected", part, received, expected);
    if (KelvaneErrorLog::gVerbosity > 0) {
        std::printf("%s CRC received %u != %u expected\n", part, received, expected);
    }
}

}  // namespace

PacketFramer::PacketFramer(IBufferedSerial& iBufferedSerial, PacketPool& packetPool, uint8_t packetStart_Input)
    : mPacketStart(packetStart_Input), mIBufferedSerial(iBufferedSerial), mPacketPool(packetPool) {}

PacketFramer::~PacketFramer() {
    if (mPacketPtr != nullptr) {
        mPacketPool.Free(*mPacketPtr);
        mPacketPtr = nullptr;
    }
}

uint8_t PacketFramer::Process(Packet*& pPacket) {
    // A packet kept from an earlier call may hold a half-received frame, so a new one is taken
    // only when none is held.
    if (mPacketPtr == nullptr) {
        mPacketPtr = mPacketPool.Allocate();
        if (mPacketPtr == nullptr) {
            return RxPacketWaiting;
        }
    }
    HalGlobals::setHealthBits(HalGlobals::kHealthRxBit);

    uint8_t status = RxPacketWaiting;
    uint8_t byte = 0;
    while (mIBufferedSerial.ReadByte(byte)) {
        // Sampled before the step, which may change the state. An idle byte leaves status alone,
        // so noise after a bad header does not hide RxHeaderCrcFailed.
        const bool idleByte = mState == StateIdle;
        const uint8_t stepStatus = ProcessByte(byte);
        if (!idleByte) {
            status = stepStatus;
        }
        if (status == RxPacketIsValid) {
            pPacket = mPacketPtr;
            // The caller owns the packet now; clearing the pointer keeps the destructor from
            // freeing it too. Bytes behind the frame stay unread until the next call.
            mPacketPtr = nullptr;
            break;
        }
    }
    return status;
}

uint8_t PacketFramer::ProcessByte(uint8_t byte) {
    if (mPacketPtr == nullptr) {
        return RxPacketWaiting;
    }
    switch (mState) {
        case StateRxHeader:
            return ProcessByte_RxHeader(byte);
        case StateRxPayload:
            return ProcessByte_RxPayload(byte);
        case StateIdle:
        default:
            ProcessByte_Idle(byte);
            return RxPacketWaiting;
    }
}

void PacketFramer::ProcessByte_Idle(uint8_t byte) {
    if (byte != mPacketStart) {
        return;
    }
    mState = StateRxHeader;
    mPacketPtr->Reset(false);
    mReceivedHeader[0] = byte;
    mHeaderBytesReceived = 0;
}

uint8_t PacketFramer::ProcessByte_RxHeader(uint8_t byte) {
    // The start byte sits uncounted at index 0, so the count is also the index of the newest byte,
    // and the header is complete at 5.
    mReceivedHeader[++mHeaderBytesReceived] = byte;
    if (mHeaderBytesReceived < kHeaderSize - 1) {
        return RxPacketWaiting;
    }

    uint8_t status = RxPacketWaiting;
    const uint16_t received = wordAt(&mReceivedHeader[4]);
    const uint16_t expected = getCrc16(mReceivedHeader, 4);
    if (received != expected) {
        mState = StateIdle;
        reportCrcMismatch("Header", received, expected);
        status = RxHeaderCrcFailed;
    } else {
        bool fits = true;
        for (uint16_t i = 0; i < kHeaderSize && fits; ++i) {
            fits = ReceiveByte(mReceivedHeader[i]);
        }
        mPayloadSize = wordAt(&mReceivedHeader[2]);
        if (!fits) {
            Resync();
        } else if (mPayloadSize == 0) {
            // With no payload there is no payload CRC either, so the frame ends here at 6 bytes.
            mState = StateIdle;
            status = RxPacketIsValid;
        } else if (mPayloadSize > kMaxPayload) {
            mState = StateIdle;
            status = RxPayloadSizeInvalid;
        } else {
            mState = StateRxPayload;
            mPayloadBytesReceived = 0;
        }
    }
    mHeaderBytesReceived = 0;
    std::memset(mReceivedHeader, 0, sizeof(mReceivedHeader));
    return status;
}

uint8_t PacketFramer::ProcessByte_RxPayload(uint8_t byte) {
    mReceivedPayload[mPayloadBytesReceived++] = byte;
    if (mPayloadBytesReceived < mPayloadSize + kCrcSize) {
        return RxPacketWaiting;
    }

    uint8_t status = RxPacketWaiting;
    const uint16_t received = wordAt(&mReceivedPayload[mPayloadSize]);
    const uint16_t expected = getCrc16(mReceivedPayload, mPayloadSize);
    mState = StateIdle;
    if (received != expected) {
        reportCrcMismatch("Payload", received, expected);
        status = RxPayloadCrcFailed;
    } else {
        bool fits = true;
        // The CRC bytes are copied as well: for N = 3 this adds 5 bytes to the 6 of the header, an
        // 11-byte packet.
        for (uint32_t i = 0; i < static_cast<uint32_t>(mPayloadSize) + kCrcSize && fits; ++i) {
            fits = ReceiveByte(mReceivedPayload[i]);
        }
        if (fits) {
            status = RxPacketIsValid;
        } else {
            Resync();
        }
    }
    std::memset(mReceivedPayload, 0, static_cast<size_t>(mPayloadSize) + kCrcSize);
    mPayloadBytesReceived = 0;
    return status;
}

bool PacketFramer::ReceiveByte(uint8_t byte) {
    const packetSize_t index = mPacketPtr->Size();
    if (!mPacketPtr->Grow(1)) {
        return false;
    }
    (*mPacketPtr)[static_cast<int>(index)] = byte;
    return true;
}

void PacketFramer::Resync() {
    mPacketPtr->Reset(false);
    mState = StateIdle;
}

void PacketFramer::Send(Packet& packet) {
    mIBufferedSerial.WriteBytes(packet, static_cast<uint16_t>(packet.Size()));
}
