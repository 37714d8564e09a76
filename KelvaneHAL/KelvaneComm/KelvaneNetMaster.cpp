/*
 * Turns commands and requests into carrier frames, resends them when they fail and matches the
 * replies. SendCommand and SendRequest both take the read lock, write through SendFrame and then
 * poll the framer in one of the two locked waits, which release that lock before returning. Frames
 * that arrive outside a transaction are picked up by Process and passed to the derived class. All
 * packets, sent or received, come from one pool of six, so each path has to free what it took.
 * Nacks go through SendCommand too, but wait for nothing, which lets them be sent while the read
 * lock is held.
 */
#include "KelvaneNetMaster.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "HalGlobals.h"
#include "KelvaneErrorLog.h"
#include "crc16.h"

namespace {

constexpr uint8_t kStartByte = 0x0A;

// The steady clock never jumps when the system time is set, so the elapsed times computed by the
// waits stay valid.
uint64_t steadyNowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Splits the time into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns. When a
// signal interrupts nanosleep, it writes the unslept rest back into the same struct, so the loop
// sleeps only for what is left.
void sleepForMs(unsigned int ms) {
    struct timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000L)};
    while (nanosleep(&remaining, &remaining) != 0) {
    }
}

bool printAtZero() { return KelvaneErrorLog::gVerbosity >= 0; }

}  // namespace

// The pool's count must match the length of mRawPackets. The header declares the packets, then the
// pool, then the framer, and members are built in that order, so each one exists before the next
// refers to it.
KelvaneNetMaster::KelvaneNetMaster(IBufferedSerial& serial, kelvaneNetBusinessUnit_e businessUnit,
                                   kelvaneNetProductId_e productId, kelvaneNetNodeType_e /*nodeType*/)
    : mPacketPool(mRawPackets, 6),
      mFramer(serial, mPacketPool, kStartByte),
      mBusinessUnit(businessUnit),
      mProductId(productId) {
    // Fills in the default clock and sleep, since calling an empty std::function would throw at
    // the first wait.
    SetTiming(Timing{});
}

KelvaneNetMaster::~KelvaneNetMaster() = default;

// Callers may set only the delays and leave the two functions empty; the system's clock and sleep
// then take their place. No lock is taken here although transactions read mTiming, so call it
// before other threads use the link.
void KelvaneNetMaster::SetTiming(const Timing& timing) {
    mTiming = timing;
    if (!mTiming.nowMs) {
        mTiming.nowMs = steadyNowMs;
    }
    if (!mTiming.sleepMs) {
        mTiming.sleepMs = sleepForMs;
    }
}

// Adds progress only when a total is given: after the first frame of a 2500-byte payload the text
// ends in ". 1476 remaining of 2500".
std::string KelvaneNetMaster::GetCommandString(CommCommands_t packet_type, unsigned int totalSize,
                                               unsigned int remainingSize) {
    std::string text = commandName(packet_type);
    if (totalSize != 0) {
        text += ". " + std::to_string(remainingSize) + " remaining of " + std::to_string(totalSize);
    }
    return text;
}

void KelvaneNetMaster::Process() {
    std::unique_lock<std::mutex> readLock(mSerialReadMutex, std::try_to_lock);
    if (!readLock.owns_lock()) {
        return;  // a transaction is waiting and receives for itself
    }
    Packet* packet = nullptr;
    const uint8_t status = mFramer.Process(packet);
    // Released before anything is handled: a handler that runs its own transaction locks this
    // mutex again, and std::mutex is not recursive, so holding it here would deadlock.
    readLock.unlock();

    if (status == PacketFramer::RxHeaderCrcFailed || status == PacketFramer::RxPayloadCrcFailed ||
        status == PacketFramer::RxPayloadSizeInvalid) {
        const unsigned char reason = status;  // the status numbers are the Nack reasons 1 to 3
        SendCommand(CommCommands_Nack, 1, &reason, kNackTimeoutMs);
    }
    if (packet != nullptr) {
        HandleReceivedPacket(*packet);
        // The packet returns to the pool as soon as the handler is done, so a handler must copy
        // whatever it wants to keep.
        mPacketPool.Free(*packet);
        mIsCarrierAlive = true;
    }
}

// Appends the header at the packet's current end: start byte, command, payload length and a CRC
// over those four bytes. Length and CRC go low byte first, so a 1024-byte payload is written as
// 0x00 0x04.
void KelvaneNetMaster::AddHeader(Packet* pTx, unsigned char packetType, unsigned int payloadSize) {
    if (pTx == nullptr) {
        KLOG_ERROR("Failed to allocate a KelvaneNet packet for TX header.");
        return;
    }
    const packetSize_t at = pTx->Size();
    if (!pTx->Grow(PacketFramer::kHeaderSize)) {
        KLOG_ERROR("Failed to grow packet to fit payload");
        return;
    }
    Packet& tx = *pTx;
    tx[at + 0] = kStartByte;
    tx[at + 1] = packetType;
    tx[at + 2] = static_cast<uint8_t>(payloadSize & 0xFF);
    tx[at + 3] = static_cast<uint8_t>((payloadSize >> 8) & 0xFF);
    const uint16_t crc = getCrc16(&tx[at], 4);
    tx[at + 4] = static_cast<uint8_t>(crc & 0xFF);
    tx[at + 5] = static_cast<uint8_t>(crc >> 8);
}

// Appends the payload and its own CRC, which covers the payload bytes alone. Space for both is
// claimed in one Grow before anything is copied; if the size exceeds the framer's limit or Grow
// refuses, the payload is not written and the result is false.
bool KelvaneNetMaster::AddPayload(Packet* pTx, unsigned int payloadSize, const unsigned char* payload) {
    if (pTx == nullptr) {
        KLOG_ERROR("Failed to allocate a KelvaneNet packet for TX payload.");
        return false;
    }
    const packetSize_t at = pTx->Size();
    if (payloadSize > PacketFramer::kMaxPayload || !pTx->Grow(payloadSize + PacketFramer::kCrcSize)) {
        KLOG_ERROR("Failed to grow packet to fit payload");
        return false;
    }
    Packet& tx = *pTx;
    if (payloadSize > 0) {
        std::memcpy(&tx[static_cast<int>(at)], payload, payloadSize);
    }
    const uint16_t crc = getCrc16(&tx[static_cast<int>(at)], static_cast<uint16_t>(payloadSize));
    tx[static_cast<int>(at + payloadSize)] = static_cast<uint8_t>(crc & 0xFF);
    tx[static_cast<int>(at + payloadSize + 1)] = static_cast<uint8_t>(crc >> 8);
    return true;
}

// Returns the same packet when the frame is built, or null when it must not be sent. Ownership
// does not move: the caller frees the packet in both cases.
Packet* KelvaneNetMaster::PrepareTxPacket(Packet*& pTx, unsigned char packetType, unsigned int payloadSize,
                                          const unsigned char* payload) {
    if (pTx == nullptr) {
        if (printAtZero()) {
            std::printf("Unallocated packet received for TX.\n");
        }
        KLOG_ERROR("Unallocated packet received for TX.");
        return nullptr;
    }
    HalGlobals::setHealthBits(HalGlobals::kHealthTxBit);
    AddHeader(pTx, packetType, payloadSize);
    // Without data the frame ends after its header: no payload CRC.
    if (payload != nullptr && !AddPayload(pTx, payloadSize, payload)) {
        return nullptr;
    }
    return pTx;
}

void KelvaneNetMaster::TxPacket(Packet& tx) {
    // Held for one whole frame, so that bytes of frames sent by different threads cannot mix on
    // the line. A Nack from the periodic step can therefore still go out between two frames of a
    // long command.
    std::lock_guard<std::mutex> writeLock(mSerialWriteMutex);
    mFramer.Send(tx);
}

KelvaneNetMaster::e_commError KelvaneNetMaster::SendFrame(CommCommands_t packet_type, unsigned int payloadSize,
                                                          const unsigned char* payload) {
    Packet* tx = mPacketPool.Allocate();
    if (tx == nullptr) {
        if (printAtZero()) {
            std::printf("Failed to allocate pTx in SendCommand()\n");
        }
        return commError_Unknown;
    }
    tx->Reset(false);
    e_commError result = commError_Unknown;
    if (PrepareTxPacket(tx, static_cast<unsigned char>(packet_type), payloadSize, payload) != nullptr) {
        TxPacket(*tx);
        result = commError_None;
    }
    // Reached whether or not the frame could be built, so a failed build does not drain the pool.
    mPacketPool.Free(*tx);
    return result;
}

KelvaneNetMaster::e_commError KelvaneNetMaster::SendCommand(CommCommands_t packet_type, unsigned int payloadSize,
                                                            const unsigned char* payload,
                                                            unsigned short timeoutPeriodInMs) {
    if (KelvaneErrorLog::gVerbosity > 1) {
        std::printf("Sending command: 0x%x\n", static_cast<unsigned>(packet_type));
    }
    // Acks and Nacks get no reply, so they neither wait nor touch the read lock.
    // ProcessResponseFromCarrier relies on this when it sends a Nack while its caller holds that
    // lock.
    const bool unacknowledged = packet_type == CommCommands_Ack || packet_type == CommCommands_Nack;
    unsigned int offset = 0;
    // The body runs at least once, so a command without payload still sends one frame. A 2500-byte
    // payload goes out as 1024, 1024 and 452 bytes.
    do {
        const unsigned int chunk = payloadSize - offset < kMaxChunk ? payloadSize - offset : kMaxChunk;
        const unsigned char* chunkData = payload != nullptr ? payload + offset : nullptr;
        // Counted afresh for each frame: every chunk gets its own three tries, and the first chunk
        // to use them up ends the command with its last error.
        int triesLeft = kTries;
        while (true) {
            // The read lock is taken before the frame goes out: otherwise the periodic step could
            // take the reply between the write and the wait, and the command would time out.
            std::unique_lock<std::mutex> readLock(mSerialReadMutex, std::defer_lock);
            if (!unacknowledged) {
                readLock.lock();
            }
            e_commError result = SendFrame(packet_type, chunk, chunkData);
            if (result == commError_None && !unacknowledged) {
                if (packet_type == CommCommands_FileTransferPacket && printAtZero()) {
                    std::printf("Sent %s\n",
                                GetCommandString(packet_type, payloadSize, payloadSize - offset - chunk).c_str());
                }
                unsigned int timeToProcess = 0;
                result = WaitForCommandLocked(packet_type, timeoutPeriodInMs, timeToProcess, readLock);
                if (result != commError_None && printAtZero()) {
                    std::printf("HAL Sent packet: 0x%x, carrier return code: %d\n",
                                static_cast<unsigned>(packet_type), static_cast<int>(result));
                }
            }
            // WaitForCommandLocked has already released the lock if it ran; this covers the path
            // where the frame could not be sent. It must be free before the back-off below so that
            // the periodic step can receive meanwhile.
            if (readLock.owns_lock()) {
                readLock.unlock();
            }
            if (result == commError_None) {
                break;
            }
            // The carrier found the transferred file corrupt: sending the frame again cannot help.
            if (result == commError_CrcFail) {
                return result;
            }
            if (--triesLeft == 0) {
                return result;
            }
            if (printAtZero()) {
                std::printf("%d retry attempts remaining\n", triesLeft);
            }
            // Only a refusal or a collision is followed by a pause; after a time-out, a busy
            // answer or a failed send the next try starts at once.
            if (result == commError_Nack || result == commError_Collision) {
                SleepMs(mTiming.nackRetryDelayMs);
            }
        }
        offset += chunk;
    } while (offset < payloadSize);
    return commError_None;
}

KelvaneNetMaster::e_commError KelvaneNetMaster::WaitForResponseToCommand(CommCommands_t commandSent,
                                                                         unsigned short timeoutPeriodInMs) {
    unsigned int timeToProcess = 0;
    return WaitForResponseToCommand(commandSent, timeoutPeriodInMs, timeToProcess);
}

KelvaneNetMaster::e_commError KelvaneNetMaster::WaitForResponseToCommand(CommCommands_t commandSent,
                                                                         unsigned short timeoutPeriodInMs,
                                                                         unsigned int& timeToProcess) {
    std::unique_lock<std::mutex> readLock(mSerialReadMutex);
    return WaitForCommandLocked(commandSent, timeoutPeriodInMs, timeToProcess, readLock);
}

KelvaneNetMaster::e_commError KelvaneNetMaster::WaitForCommandLocked(CommCommands_t commandSent,
                                                                     unsigned short timeoutPeriodInMs,
                                                                     unsigned int& timeToProcess,
                                                                     std::unique_lock<std::mutex>& readLock) {
    const uint64_t start = NowMs();
    e_commError result = commError_Unknown;
    bool replied = false;
    // Only an Ack or Nack ends the wait early. Heartbeats and other frames are judged and freed,
    // and polling goes on, so a collision result is replaced if the real reply still arrives in
    // time.
    while (!replied && NowMs() - start < timeoutPeriodInMs) {
        Packet* frame = nullptr;
        mFramer.Process(frame);
        if (frame == nullptr) {
            std::printf(".");
            SleepMs(mTiming.pollIntervalMs);
            continue;
        }
        const uint8_t command = CommandOf(*frame);
        const uint16_t length = PayloadLengthOf(*frame);
        if (command == CommCommands_Ack || command == CommCommands_Nack) {
            replied = true;
            // While the carrier writes flash it answers busy; the frame is not refused.
            if (commandSent == CommCommands_FileTransferPacket && command == CommCommands_Nack && length >= 1 &&
                PayloadOf(*frame)[0] == MsgNack_Busy) {
                KLOG_INFO("Received busy nack; carrier is storing the packet ({}ms of {}ms remaining before aborting)",
                          NowMs() - start, timeoutPeriodInMs);
                // Keeps the wait open for the final answer without restarting the clock: if only
                // busy answers come, the frame ends in a time-out once the original period is
                // over.
                replied = false;
            }
        } else if (command == CommCommands_CarrierAlive) {
            std::printf("Rx heartbeat/alive while waiting for ack\n");
        } else {
            std::printf("Expected Ack but got Rx Command: %u payload size: %u\n", command, length);
        }
        // Virtual, so a derived class sees each frame received during the wait, not just Acks and
        // Nacks. It runs with the read lock held and must not start a transaction that waits for a
        // reply.
        result = ProcessResponseFromCarrier(*frame, commandSent, static_cast<int>(NowMs() - start));
        mPacketPool.Free(*frame);
    }
    readLock.unlock();

    timeToProcess = static_cast<unsigned int>(NowMs() - start);
    // The clock overrides the judged result: a reply handled only once the period has run out is
    // still reported as a time-out.
    if (timeToProcess >= timeoutPeriodInMs || result == commError_Timeout) {
        KLOG_INFO("WaitForResponseToCommand() Timed out after {}", timeToProcess);
        std::printf("WaitForResponseToCommand() timed out after %u timeout var: %u\n", timeToProcess,
                    static_cast<unsigned>(timeoutPeriodInMs));
        return commError_Timeout;
    }
    return result;
}

KelvaneNetMaster::e_commError KelvaneNetMaster::SendRequest(CommCommands_t packet_type, unsigned char* outResponse,
                                                            unsigned short maxResponseSize) {
    e_commError result = commError_Unknown;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // Declared inside the loop so that each try locks anew; the destructor releases it when a
        // failed send skips to the next try.
        std::unique_lock<std::mutex> readLock(mSerialReadMutex);  // before the write, as for commands
        result = SendFrame(packet_type, 0, nullptr);
        if (result != commError_None) {
            continue;
        }
        result = WaitForRequestLocked(mTiming.requestTimeoutMs, outResponse, maxResponseSize, readLock);
        if (result == commError_None) {
            break;
        }
    }
    return result;
}

KelvaneNetMaster::e_commError KelvaneNetMaster::WaitForResponseToRequest(CommCommands_t /*commandSent*/,
                                                                         unsigned short timeoutPeriodInMs,
                                                                         unsigned char* outResponse,
                                                                         unsigned short maxResponseSize) {
    std::unique_lock<std::mutex> readLock(mSerialReadMutex);
    return WaitForRequestLocked(timeoutPeriodInMs, outResponse, maxResponseSize, readLock);
}

KelvaneNetMaster::e_commError KelvaneNetMaster::WaitForRequestLocked(unsigned short timeoutPeriodInMs,
                                                                     unsigned char* outResponse,
                                                                     unsigned short maxResponseSize,
                                                                     std::unique_lock<std::mutex>& readLock) {
    const uint64_t start = NowMs();
    e_commError result = commError_Unknown;
    unsigned int idlePolls = 0;
    bool acknowledged = false;
    while (!acknowledged && NowMs() - start < timeoutPeriodInMs) {
        Packet* frame = nullptr;
        mFramer.Process(frame);
        if (frame == nullptr) {
            std::printf(".");
            ++idlePolls;
            SleepMs(mTiming.pollIntervalMs);
            continue;
        }
        const uint8_t command = CommandOf(*frame);
        const uint16_t length = PayloadLengthOf(*frame);
        std::printf("0x%x received after %ums\n", command, idlePolls * mTiming.pollIntervalMs);
        // An Ack longer than the caller's buffer is not copied or cut short: with room for 8
        // bytes, a 10-byte Ack is dropped and the wait continues.
        if (command == CommCommands_Ack && length <= maxResponseSize) {
            acknowledged = true;
            if (length > 0 && outResponse != nullptr) {
                std::memcpy(outResponse, PayloadOf(*frame), length);
                result = commError_None;
            } else {
                // An Ack without data, or without a buffer to put it in, ends the wait but not
                // successfully, so SendRequest tries again.
                result = commError_Unknown;
            }
        } else if (command != CommCommands_CarrierAlive) {
            // A carrier command arriving now is lost; an Ack too long for the buffer is ignored.
            result = commError_Unknown;
        }
        mPacketPool.Free(*frame);
    }
    readLock.unlock();

    // Judged on the clock, not on the idle polls counted: each poll takes longer than its nominal
    // sleep, so counting them would let a silent carrier pass as a vague failure.
    const uint64_t elapsed = NowMs() - start;
    // An accepted Ack is kept even if the period ran out while it was being handled, unlike in the
    // command wait.
    if (!acknowledged && elapsed >= timeoutPeriodInMs) {
        KLOG_INFO("WaitForResponseToRequest() Timed out after {}", elapsed);
        std::printf("WaitForResponseToRequest() timed out after %llu timeout var: %u\n",
                    static_cast<unsigned long long>(elapsed), static_cast<unsigned>(timeoutPeriodInMs));
        return commError_Timeout;
    }
    return result;
}

// Turns one frame into an error code, which SendCommand uses to choose between finishing, giving
// up and resending. Both the busy and the corrupt-file reasons are singled out because they are
// treated differently from a plain Nack there.
KelvaneNetMaster::e_commError KelvaneNetMaster::ProcessResponseFromCarrier(Packet& responsePacket,
                                                                           CommCommands_t /*commandSent*/,
                                                                           int /*responseTimeMS*/) {
    const uint8_t command = CommandOf(responsePacket);
    if (command == CommCommands_Ack) {
        return commError_None;
    }
    if (command == CommCommands_Nack) {
        // The reason is read only when the frame carries one.
        if (PayloadLengthOf(responsePacket) == 0) {
            KLOG_INFO("Nack received without a reason");
            std::printf("Nack received without a reason\n");
            return commError_Nack;
        }
        const uint8_t reason = PayloadOf(responsePacket)[0];
        KLOG_INFO("Nack received - 0d{}", reason);
        std::printf("Nack received - 0x%x\n", reason);
        if (reason == MsgNack_Busy) {
            return commError_BusyRetry;
        }
        if (reason == MsgNack_CorruptFileTransfer) {
            return commError_CrcFail;
        }
        return commError_Nack;
    }
    KLOG_INFO("Collision!!! Expected Ack but received 0d{}", command);
    std::printf("Collision!!! Expected Ack but received 0x%x\n", command);
    const unsigned char reason = MsgNack_ExpectingAckNack;
    SendCommand(CommCommands_Nack, 1, &reason, kNackTimeoutMs);
    return commError_Collision;
}
