/*
 * Loads one firmware file into memory, sends it to the carrier and waits for the carrier to come
 * back after applying it. Dispatch checks the size first, then runs MakeFirmwarePayloadReady,
 * RunAttempts and Complete in that order, each only when the one before it succeeded. Two atomic
 * flags tie this thread to the receiving side: mCarrierIsReadyForFile cuts short the wait before
 * the data, and the link's mIsCarrierAlive ends the wait after the apply. Both waits are polling
 * loops with a limit, so a silent carrier cannot hold them forever.
 */
#include "CarrierFirmwareTransfer.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "BusSocket.h"
#include "HalGlobals.h"
#include "KelvaneErrorLog.h"
#include "PeerPaths.h"

std::mutex CarrierFirmwareTransfer::updateFileMutex;

namespace {

// A negative verbosity silences the console; the KLOG calls are made regardless.
bool printAtZero() { return KelvaneErrorLog::gVerbosity >= 0; }

void print(const std::string& line) {
    if (printAtZero()) {
        std::printf("%s\n", line.c_str());
    }
}

// A failed fstat gives -1, which Dispatch clamps to 0, so it never passes as a usable size.
int64_t sizeOnDisk(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

}  // namespace

CarrierFirmwareTransfer::CarrierFirmwareTransfer(KelvaneNetMaster& link) : mLink(link) {}

const CarrierFirmwareTransfer::FileKind* CarrierFirmwareTransfer::Lookup(const std::string& fileName) {
    // Names must match exactly, case included. The destination goes into both the start payload
    // and the apply command, the phase is announced before the transfer, and the last value
    // decides whether Complete also announces phases 3 and 4.
    static const FileKind kFiles[] = {
        {"PreBoot.hex", Dest_BootloadProgram_Hex, UpdatePhase_1, false},
        {"KelvaneBoot.hex", Dest_BootloadProgram_Hex, UpdatePhase_1, false},
        {"KelvaneBoot_CRC.bin", Dest_BootloadProgram_Bin, UpdatePhase_1, false},
        {"KelvaneApp.hex", Dest_MainCarrierProgram_Hex, UpdatePhase_2, true},
        {"KelvaneApp_CRC.bin", Dest_MainCarrierProgram_Bin, UpdatePhase_2, true},
    };
    for (const auto& kind : kFiles) {
        if (fileName == kind.name) {
            return &kind;
        }
    }
    return nullptr;
}

// Only the first phase depends on the result: MakeFirmwarePayloadReady repeats the announcement
// until it is true, while Complete ignores it for phases 3 and 4.
bool CarrierFirmwareTransfer::SendPhase(FirmwareUpdateState_e phase) {
    const unsigned char payload[2] = {static_cast<unsigned char>(phase), 0};
    return mLink.SendCommand(CommCommands_UpdatePhase, 2, payload, mTiming.phaseTimeoutMs) ==
           KelvaneNetMaster::commError_None;
}

bool CarrierFirmwareTransfer::MakeFirmwarePayloadReady(const std::string& fileName, unsigned int fileSize,
                                                       unsigned char* startPayload) {
    const FileKind* kind = Lookup(fileName);
    if (kind == nullptr) {
        KLOG_ERROR("Unknown transfer file ({}) specified", fileName);
        print("Unknown transfer file (" + fileName + ") specified");
        return false;
    }
    startPayload[0] = kind->destination;
    KLOG_INFO("Initiating {} transfer of size {}", fileName, fileSize);
    print("Initiating " + fileName + " transfer of size " + std::to_string(fileSize));

    bool acknowledged = false;
    for (unsigned int i = 0; i < mTiming.maxPhaseAnnouncements && !acknowledged; ++i) {
        print("\n ---> Sending LED udpates status indication <--- \n");
        acknowledged = SendPhase(kind->firstPhase);
    }
    if (!acknowledged) {
        KLOG_ERROR("Carrier did not acknowledge update phase {} after {} announcements; {} not sent",
                   static_cast<int>(kind->firstPhase), mTiming.maxPhaseAnnouncements, fileName);
        return false;
    }
    print("\n ---> LED udpates status indication sent <--- \n");

    const auto start = fileTransferStartPayload(kind->destination, fileSize);
    // Byte 0 was already filled before the announcements, so the copy starts at 1 and adds the
    // four size bytes.
    for (size_t i = 1; i < start.size(); ++i) {
        startPayload[i] = start[i];
    }
    return true;
}

bool CarrierFirmwareTransfer::RunAttempts(const std::string& fileName, const unsigned char* startPayload,
                                          const uint8_t* data, unsigned int size, int& failures) {
    const auto& linkTiming = mLink.GetTiming();
    // Stays true once an attempt has ended in a CRC failure, so later failures of another kind are
    // repeated and counted too. CRC failure, start failure, CRC failure counts 1, 2, 3 and gives
    // up; a start failure on the very first attempt returns at once with failures still 0.
    bool repeatable = false;
    while (true) {
        KelvaneNetMaster::e_commError result =
            mLink.SendCommand(CommCommands_FileTransferStart, kFileTransferStartSize, startPayload,
                              mTiming.startTimeoutMs);
        if (result != KelvaneNetMaster::commError_None) {
            if (printAtZero()) {
                std::printf("Transfer initiation failed. CommError = %d\n", static_cast<int>(result));
            }
            KLOG_INFO("Transfer initiation failed. CommError = {}", static_cast<int>(result));
        } else {
            // By default this waits at most 20 polls of 100 ms, 2 seconds in all. Running out of
            // polls is not a failure in itself: the file is sent all the same.
            for (unsigned int poll = 0; poll < mTiming.readyPolls && !mCarrierIsReadyForFile; ++poll) {
                linkTiming.sleepMs(mTiming.readyPollMs);
            }
            print("Sending file");
            KLOG_INFO("Sending file");
            result = mLink.SendCommand(CommCommands_FileTransferPacket, size, data, mTiming.packetTimeoutMs);
            if (result == KelvaneNetMaster::commError_None) {
                result = mLink.SendCommand(CommCommands_FileTransferEnd, 0, nullptr, mTiming.endTimeoutMs);
                if (result == KelvaneNetMaster::commError_None) {
                    return true;
                }
                // Only the answer to the end command can make the transfer repeatable; an error
                // from the start or packet command leaves the flag as it was.
                if (result == KelvaneNetMaster::commError_CrcFail) {
                    KLOG_ERROR("Carrier reported CRC failure on {} file transfer", fileName);
                    print("Carrier reported CRC failure on " + fileName + " file transfer");
                    repeatable = true;
                }
            }
        }
        // Only a file the carrier found corrupt is worth sending again unasked; until then a
        // failure ends the transfer and the announcing service must announce the file again.
        if (!repeatable) {
            return false;
        }
        if (++failures >= kMaxCountedFailures) {
            return false;
        }
    }
}

bool CarrierFirmwareTransfer::Complete(const CarrierFileRequest& request, const FileKind& kind) {
    print("Finalizing file transfer");
    KLOG_INFO("Finalizing file transfer");
    // For application files, phase 3 goes out before the apply and phase 4 after the carrier has
    // returned. Neither result is checked, so a missed announcement does not stop the update.
    if (kind.isApplication) {
        SendPhase(UpdatePhase_3);
    }
    const unsigned char destination = kind.destination;
    const KelvaneNetMaster::e_commError result =
        mLink.SendCommand(CommCommands_FileTransferApply, 1, &destination, mTiming.applyTimeoutMs);
    if (result != KelvaneNetMaster::commError_None) {
        if (printAtZero()) {
            std::printf("Firmware Apply failed. CommError = %d\n", static_cast<int>(result));
        }
        KLOG_INFO("Firmware Apply failed. CommError = {}", static_cast<int>(result));
        return false;
    }
    if (printAtZero()) {
        std::printf("Firmware apply command sent. Waiting for carrier to restart... \n");
    }
    KLOG_INFO("Firmware apply command sent. Waiting for carrier to restart...");

    const auto& linkTiming = mLink.GetTiming();
    // Must be cleared before the loop: left true from earlier traffic, it would end the wait at
    // once.
    mLink.mIsCarrierAlive = false;
    const uint64_t start = linkTiming.nowMs();
    while (!mLink.mIsCarrierAlive) {
        // Returning here skips both the file removal and phase 4.
        if (linkTiming.nowMs() - start >= mTiming.carrierReturnTimeoutMs) {
            KLOG_ERROR("Carrier did not come back within {} ms after the firmware apply; {} kept",
                       mTiming.carrierReturnTimeoutMs, request.file.path());
            return false;
        }
        linkTiming.sleepMs(mTiming.carrierReturnPollMs);
    }
    KLOG_INFO("Carrier connected after firmware update");
    print("Carrier connected after firmware update");

    print("Removing " + request.file.path());
    // A newer image dropped under the name while this one was sent is the next one to apply.
    if (const std::string why = request.file.removeName(); !why.empty()) {
        // A failed removal is only a warning and the result stays true, because the carrier has
        // already taken the image and come back.
        KLOG_WARN("Firmware file {} not deleted: {}", request.file.path(), why);
    }
    print("Updating " + request.fileName);
    if (kind.isApplication) {
        SendPhase(UpdatePhase_4);
    }
    return true;
}

// Returns nothing, so the outcome shows only in the log, the console and whether the file was
// removed. The lock is held until the function returns, and no early return has to release it.
void CarrierFirmwareTransfer::Dispatch(const CarrierFileRequest& request) {
    std::unique_lock<std::mutex> transferLock(updateFileMutex, std::try_to_lock);
    if (!transferLock.owns_lock()) {
        print("Unknown file received or unable to grab mutex");
        KLOG_INFO("Unknown file received or unable to grab mutex");
        return;
    }

    const std::string& path = request.file.path();
    const int64_t onDisk = sizeOnDisk(request.file.fd());
    int64_t size = request.fileSize;
    // With 5000 bytes on disk, an announced 0 later becomes 5000, 4000 is refused here, and 6000
    // passes here but is refused further down as unreadable.
    if (size < 0 || (size > 0 && onDisk > size)) {
        // Sending fewer bytes than the file holds would make the carrier apply a cut image.
        KLOG_ERROR("Firmware file {} holds {} bytes but {} were announced. Aborting update", path, onDisk,
                   size);
        return;
    }
    if (size == 0) {
        size = onDisk > 0 ? onDisk : 0;
    }
    // The start payload has 32 bits for the size, and the casts to unsigned int below rely on this
    // limit.
    if (size == 0 || size > static_cast<int64_t>(UINT32_MAX)) {
        return;
    }

    print("Opening update file: " + path);
    print("Reading update file: " + path);
    auto readFailed = [&](int64_t count) {
        print("HAL - Failure reading firmware file. Aborting update");
        print("Read " + std::to_string(count) + " of " + std::to_string(size) + " expected.");
        KLOG_ERROR("HAL Errlog: Failure reading firmware file. Aborting update");
    };
    // An announced size beyond the file can never be read whole: say so before setting aside
    // memory for it (the bus can announce up to 2 GiB).
    if (size > onDisk) {
        readFailed(onDisk > 0 ? onDisk : 0);
        return;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        KLOG_ERROR("Unable to allocate {} bytes for the firmware file {}. Aborting update", size, path);
        return;
    }
    // The whole file is in memory before the first command goes out, so a short read ends the
    // update without the carrier having been told of it.
    const auto count =
        static_cast<int64_t>(Kelvane::readUpTo(request.file.fd(), buffer.data(), buffer.size()));
    if (count != size) {
        readFailed(count);
        return;
    }

    // There is no early return from here to the resets at the end. One added in between would
    // leave LED updates inhibited and the update marked as in progress.
    mFirmwareUpdateInProgress = true;
    HalGlobals::gInhibitLEDUpdatesDuringFileTransfer = true;

    unsigned char startPayload[kFileTransferStartSize] = {};
    int failures = 0;
    bool completed = false;
    // Null for an unknown name, but then never dereferenced: MakeFirmwarePayloadReady repeats the
    // lookup and returns false, so Complete is not reached.
    const FileKind* kind = Lookup(request.fileName);
    if (MakeFirmwarePayloadReady(request.fileName, static_cast<unsigned int>(size), startPayload) &&
        RunAttempts(request.fileName, startPayload, buffer.data(), static_cast<unsigned int>(size), failures)) {
        completed = Complete(request, *kind);
    }

    // failures is 0 unless a CRC failure was seen, so a transfer refused at its start does not get
    // this message.
    if (!completed && failures > 0) {
        if (printAtZero()) {
            std::printf("File transer giving up after %d attempts\n", failures);
        }
        KLOG_ERROR("File transer giving up after {} attempts", failures);
    }
    // Cleared so that the next transfer waits for a fresh ready signal instead of skipping its
    // polls on this one.
    mCarrierIsReadyForFile = false;
    mFirmwareUpdateInProgress = false;
    HalGlobals::gInhibitLEDUpdatesDuringFileTransfer = false;
}
