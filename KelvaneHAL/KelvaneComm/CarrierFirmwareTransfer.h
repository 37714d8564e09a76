#pragma once
// Carrier firmware transfer: a bootloader or application file announced on the bus goes to the
// carrier over the link: update phase, start, the file in acknowledged 1024-byte frames, end,
// apply, and the wait for the restarted carrier's first frame; the file is deleted only after a
// successful apply, and only while its name still leads to the file that was sent.
//
// Dispatch runs the whole transfer on the calling thread (the service's main thread) and blocks
// it meanwhile; a second Dispatch while one runs is refused, not queued. The carrier thread keeps
// running the link's receive step: it sets mCarrierIsReadyForFile when the carrier says so, and
// the link's mIsCarrierAlive when the restarted carrier speaks.
//
// Every wait comes from Timing; its defaults are the system's.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "CommCommands.h"
#include "KelvaneNetMaster.h"
#include "PeerPaths.h"

// What the "carrier_file" announcement carries, with the file its check opened: the transfer
// reads that descriptor and deletes through its folder, never by the path's text again.
struct CarrierFileRequest {
    Kelvane::PeerFile file;
    std::string fileName;
    int64_t fileSize = 0;  // 0: take the size of the file on disk
};

class CarrierFirmwareTransfer {
public:
    struct Timing {
        unsigned short phaseTimeoutMs = 200;
        unsigned short startTimeoutMs = 30000;
        unsigned int readyPolls = 20;
        unsigned int readyPollMs = 100;
        unsigned short packetTimeoutMs = 5100;
        unsigned short endTimeoutMs = 200;
        unsigned short applyTimeoutMs = 30000;
        // The carrier must acknowledge the update phase before anything is sent; it gets this many
        // announcements (each with the link's three tries).
        unsigned int maxPhaseAnnouncements = 10;
        // How long the restarted carrier has to speak again after the apply, polled every 1 ms.
        unsigned int carrierReturnTimeoutMs = 60000;
        unsigned int carrierReturnPollMs = 1;
    };

    static constexpr int kMaxCountedFailures = 3;

    explicit CarrierFirmwareTransfer(KelvaneNetMaster& link);

    void Dispatch(const CarrierFileRequest& request);
    // Fills the 5-byte start payload (destination, size LE32) and announces the update phase.
    // False, with the payload untouched past what was filled, for a name outside the table or a
    // phase the carrier never acknowledged: the transfer must stop there.
    bool MakeFirmwarePayloadReady(const std::string& fileName, unsigned int fileSize, unsigned char* startPayload);

    void SetTiming(const Timing& timing) { mTiming = timing; }

    std::atomic<bool> mFirmwareUpdateInProgress{false};
    std::atomic<bool> mCarrierIsReadyForFile{false};

private:
    struct FileKind {
        const char* name;
        FileDest_t destination;
        FirmwareUpdateState_e firstPhase;
        bool isApplication;
    };
    static const FileKind* Lookup(const std::string& fileName);
    bool SendPhase(FirmwareUpdateState_e phase);
    // The attempts of step 7; true when one completed. failures counts the repeatable ones.
    bool RunAttempts(const std::string& fileName, const unsigned char* startPayload, const uint8_t* data,
                     unsigned int size, int& failures);
    bool Complete(const CarrierFileRequest& request, const FileKind& kind);

    KelvaneNetMaster& mLink;
    Timing mTiming;

    // One transfer at a time in the whole program.
    static std::mutex updateFileMutex;
};
