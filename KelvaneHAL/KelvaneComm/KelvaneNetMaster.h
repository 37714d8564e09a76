#pragma once
// Master side of the carrier link: the periodic receive step and the two transactions.
//
// SendCommand sends a command (its payload cut into frames of at most 1024 bytes) and waits for
// each frame's Ack or Nack; SendRequest sends a header-only request and waits for an Ack carrying
// data. Transactions return e_commError codes, not negative errnos.
//
// Threads: the service's carrier thread calls Process() every 5 ms; any thread may run a
// transaction. mSerialReadMutex is held by whoever runs the framer (a transaction for its whole
// wait; Process only tries it and skips a pass when it is taken), mSerialWriteMutex while one
// frame is written. A transaction takes the read lock before it writes its frame, so the periodic
// step cannot take the reply first. A thread may take the write lock inside the read lock, never
// the reverse.
// While a transaction waits, every frame that arrives is judged as its reply and is not
// dispatched to HandleReceivedPacket.
//
// The waits (reply time-outs, 10 ms polls, 13 ms back-off) come from Timing so tests can shorten
// them or drive a clock of their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "CommCommands.h"
#include "GuardedPacketPool.h"
#include "IBufferedSerial.h"
#include "Packet.h"
#include "PacketFramer.h"

enum kelvaneNetBusinessUnit_e { KelvaneNetBusinessUnit_Unassigned = 0, KelvaneNetBusinessUnit_120 = 120,
                                KelvaneNetBusinessUnit_138 = 138 };
enum kelvaneNetProductId_e { KelvaneNetProductId_Unassigned = 0, KelvaneNetProductId_MirlowForVirn = 1 };
enum kelvaneNetNodeType_e { KelvaneNetNodeType_Unassigned = 0, KelvaneNetNodeType_MirlowForVirn_SBC = 1 };

class KelvaneNetMaster {
public:
    enum e_commError {
        commError_None = 0,
        commError_Unknown = 1,
        commError_Timeout = 2,
        commError_CrcFail = 3,
        commError_Nack = 4,
        commError_Collision = 5,
        commError_BusyRetry = 6,
    };

    struct Timing {
        unsigned short requestTimeoutMs = 200;  // each try of SendRequest
        unsigned int pollIntervalMs = 10;       // idle poll while a transaction waits
        unsigned int nackRetryDelayMs = 13;     // pause before resending after a Nack or Collision
        // Monotonic milliseconds, and a sleep; the system's clock by default.
        std::function<uint64_t()> nowMs;
        std::function<void(unsigned int)> sleepMs;
    };

    static constexpr unsigned int kMaxChunk = 1024;
    static constexpr int kTries = 3;
    static constexpr unsigned short kNackTimeoutMs = 200;

    KelvaneNetMaster(IBufferedSerial& serial, kelvaneNetBusinessUnit_e businessUnit,
                     kelvaneNetProductId_e productId, kelvaneNetNodeType_e nodeType);
    virtual ~KelvaneNetMaster();
    KelvaneNetMaster(const KelvaneNetMaster&) = delete;
    KelvaneNetMaster& operator=(const KelvaneNetMaster&) = delete;

    // The periodic receive step: answers framing errors with a Nack (reason = status) and hands
    // a frame the carrier sent on its own to HandleReceivedPacket.
    virtual void Process();

    e_commError SendCommand(CommCommands_t packet_type, unsigned int payloadSize, const unsigned char* payload,
                            unsigned short timeoutPeriodInMs);
    e_commError SendRequest(CommCommands_t packet_type, unsigned char* outResponse, unsigned short maxResponseSize);
    e_commError WaitForResponseToCommand(CommCommands_t commandSent, unsigned short timeoutPeriodInMs,
                                         unsigned int& timeToProcess);
    e_commError WaitForResponseToCommand(CommCommands_t commandSent, unsigned short timeoutPeriodInMs);
    e_commError WaitForResponseToRequest(CommCommands_t commandSent, unsigned short timeoutPeriodInMs,
                                         unsigned char* outResponse, unsigned short maxResponseSize);

    static std::string GetCommandString(CommCommands_t packet_type, unsigned int totalSize,
                                        unsigned int remainingSize);

    void SetTiming(const Timing& timing);
    const Timing& GetTiming() const { return mTiming; }

    std::atomic<bool> mForceLEDRefresh{false};  // set by the carrier thread, read by the main thread
    std::atomic<bool> mIsCarrierAlive{false};

protected:
    // A frame the carrier sent on its own (from Process, outside the read lock).
    virtual void HandleReceivedPacket(Packet& packet) = 0;
    // Judges a frame received while a command waits for its reply. The rules here: Ack 0; Nack
    // 16 BusyRetry, 14 CrcFail, any other (or none) Nack; any other frame is a collision,
    // answered with Nack 11. The command layer overrides this to take over data first.
    virtual e_commError ProcessResponseFromCarrier(Packet& responsePacket, CommCommands_t commandSent,
                                                   int responseTimeMS);
    virtual bool HandleKelvaneNetResponse(unsigned char*) { return false; }

    Packet* PrepareTxPacket(Packet*& pTx, unsigned char packetType, unsigned int payloadSize,
                            const unsigned char* payload);
    void AddHeader(Packet* pTx, unsigned char packetType, unsigned int payloadSize);
    bool AddPayload(Packet* pTx, unsigned int payloadSize, const unsigned char* payload);
    void TxPacket(Packet& tx);

    // Frame accessors for handlers: command byte, payload length and payload start.
    static uint8_t CommandOf(Packet& packet) { return packet[1]; }
    static uint16_t PayloadLengthOf(Packet& packet) { return static_cast<uint16_t>(packet[2] | (packet[3] << 8)); }
    static const uint8_t* PayloadOf(Packet& packet) { return &packet[PacketFramer::kHeaderSize]; }

    Packet mRawPackets[6];
    GuardedPacketPool mPacketPool;
    PacketFramer mFramer;
    kelvaneNetBusinessUnit_e mBusinessUnit;
    kelvaneNetProductId_e mProductId;
    std::mutex mSerialReadMutex;   // guards mFramer (and so the port's read side)
    std::mutex mSerialWriteMutex;  // guards the port's write side
    Timing mTiming;

private:
    uint64_t NowMs() const { return mTiming.nowMs(); }
    void SleepMs(unsigned int ms) const { mTiming.sleepMs(ms); }
    // The waits, with mSerialReadMutex held through readLock; they release it when done.
    e_commError WaitForCommandLocked(CommCommands_t commandSent, unsigned short timeoutPeriodInMs,
                                     unsigned int& timeToProcess, std::unique_lock<std::mutex>& readLock);
    e_commError WaitForRequestLocked(unsigned short timeoutPeriodInMs, unsigned char* outResponse,
                                     unsigned short maxResponseSize, std::unique_lock<std::mutex>& readLock);
    // One frame: allocate, build, write, free. commError_Unknown when no packet could be had.
    e_commError SendFrame(CommCommands_t packet_type, unsigned int payloadSize, const unsigned char* payload);
};
