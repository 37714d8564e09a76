/*
 * Stands between the machine facade and the bus, the change log, the display texts and the local
 * identification files. The change checks compare a fresh reading with the value stored by the
 * previous call and act only on a difference. The two identification files share one mirror
 * routine, which a table of facade methods and messages adapts to each. Failures come back as
 * false, and no method here retries by itself; the caller's next call does that.
 */
#include "KelvaneModule/CKelvaneModule.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Helper/CommonTimeFunctions.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"
#include "KelvaneLib/EventCommon.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/ModuleChangeLog.h"
#include "SystemPaths.h"

namespace KelvaneApi {

namespace {

// Flushes each line, because stdio would otherwise hold it back in its buffer when standard output
// is a file or pipe.
void printLine(const char* line) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
}

}  // namespace

// What one identification-file mirror asks of the facade and what it prints.
struct CKelvaneModule::MirrorTexts {
    // Pointers to facade members, called on mModuleShim, let a single routine ask about either
    // file.
    bool (CModuleShim::*feederOffersFile)();
    uint16_t (CModuleShim::*readFile)(uint8_t* buffer, uint16_t size);
    const char* removed;
    const char* removedAndDeleted;
    const char* removedNotDeleted;
    const char* inserted;
    const char* insertedAndCopied;
    const char* insertedNotCopied;
};

CKelvaneModule::CKelvaneModule(std::unique_ptr<MachinePort> machine, ModuleClock& clock)
    : mModuleShim(std::move(machine), clock) {}

// The display text builder keeps its own copy of the two flags. All four are set here together, so
// that each pair stays opposite and the module and the display agree on the mode.
void CKelvaneModule::SetProductMode(bool pc) {
    mQuorvantineIsEnabled = pc;
    mVirnIsEnabled = !pc;
    mStatusLogic.isQuorvantineEnabled = pc;
    mStatusLogic.isVirnEnabled = !pc;
}

void CKelvaneModule::InitializeNewConnection() { mModuleShim.InitPowerSourceConnection(); }

void CKelvaneModule::Update() {
    // Only the low byte counts: an index of 0x102 is taken as 2. The mask also keeps the value
    // from being negative, so the single upper check below is enough before the cast.
    const int byte = mModuleShim.GetLanguageIndex() & 0xFF;
    // The language enumeration holds 0 to eLanguageAll; a byte beyond cannot be held by it. Such
    // a value has no catalogue, which would keep the texts in use anyway.
    if (byte > I18N::eLanguageAll) {
        // This runs on each pass, so the byte is remembered to log it once. A different unusable
        // byte is logged again.
        if (byte != mUnusableLanguageByte) {
            KLOG_ERROR("The machine's language index {} is no language code; the display keeps its texts.",
                       byte);
            mUnusableLanguageByte = byte;
        }
        return;
    }
    // No masked byte can equal -1, so an unusable value that returns after a usable one is logged
    // anew.
    mUnusableLanguageByte = -1;
    mStatusLogic.UpdateLanguage(static_cast<I18N::LanguageEnum>(byte));
}

bool CKelvaneModule::IsQuorvantineEnabledAndValid() {
    return mQuorvantineIsEnabled && mModuleShim.GetIsFeederTypeVeskar();
}

bool CKelvaneModule::PublishPowerSourceConnectionStatus(BusPublisher* client, bool connected) {
    if (client == nullptr) {
        KLOG_ERROR("CKelvaneModule::PublishPowerSourceConnectionStatus - pointer error.");
        return false;
    }
    Kelvane::PowerSourceConnection connection;
    connection.set_isConnected(connected);
    if (client->Publish("power_source_connection", connection) != 0) {
        KLOG_ERROR(
            "FAILURE TO: Publish POWER_SOURCE_CONNECTION message. "
            "KelvaneModule::PublishPowerSourceConnectionStatus()");
        return false;
    }
    return true;
}

// Both outcomes are published as a record on "error_log", so a successful connection sends one
// too.
bool CKelvaneModule::PublishPowerSourceConnectionErrorUpdate(BusPublisher* client, bool bSetErrorCondition) {
    if (client == nullptr) {
        KLOG_ERROR("CKelvaneModule::PublishPowerSourceConnectionErrorUpdate - pointer error.");
        return false;
    }
    Kelvane::ErrorLogType error;
    if (bSetErrorCondition) {
        error.set_code("ConnectionError");
        error.set_message("Power Source failed to connect. Timeout occured.");
    } else {
        error.set_code("");
        error.set_message("Power Source has connected");
    }
    error.set_timestamp(mModuleShim.data.clock.WallNow());
    if (client->Publish("error_log", error) != 0) {
        KLOG_ERROR(
            "FAILURE TO: Published Connection Error message. "
            "KelvaneModule::PublishPowerSourceConnectionErrorUpdate()");
        return false;
    }
    return true;
}

bool CKelvaneModule::UpdateChangedSystemStateInformation(bool logChanges) {
    const Kelvane::_PowerSupplyState_e state = mModuleShim.GetPowerSourceState();
    const uint64_t time = mModuleShim.GetSystemTimeStateChange();
    // The stored state starts as 255, so the first reading of any other state counts as a change,
    // and its log line gives that start value as the "from" state.
    if (state == mSysStateInfo.PowerSourceState) {
        return false;
    }
    if (logChanges) {
        EmitChangeLogLine("==== Changes for Power Supply [State] Information ====");
        EmitChangeLogLine(std::string("    Power Source [State] changed at ") + GetATimeString(time) +
                          " from " + Kelvane::GetPowerSupplyStateString(mSysStateInfo.PowerSourceState) +
                          " to " + Kelvane::GetPowerSupplyStateString(state));
    }
    // Stored whether or not the change was logged, so switching logging on later does not bring up
    // an old change.
    mSysStateInfo.PowerSourceState = state;
    return true;
}

bool CKelvaneModule::UpdateChangedSystemLifeInformation(bool logChanges) {
    const uint32_t arc = mModuleShim.GetSystemLifeArcTime_Secs();
    // Any difference counts, a smaller value too: 500 stored and 20 read logs "from 500 to 20" and
    // returns true. The stored value starts at 0, so a first reading of 0 is no change.
    if (arc == mSysLifeInfo.LifeArcTime_Secs) {
        return false;
    }
    if (logChanges) {
        EmitChangeLogLine("==== Changes for Power Supply [Life] Information ====");
        EmitChangeLogLine("    Power Source [State] changed from " +
                          std::to_string(mSysLifeInfo.LifeArcTime_Secs) + " to " + std::to_string(arc));
    }
    mSysLifeInfo.LifeArcTime_Secs = arc;
    return true;
}

bool CKelvaneModule::UpdateFromVeskarFeederOperatorId() {
    static const MirrorTexts kTexts = {
        &CModuleShim::DoesFeederUSBFileExist,
        &CModuleShim::GetAnOperatorIDDataBlock,
        "VESKAR USB TRANSITION - The USB stick has been removed from the Tarrowind Veskar Feeder",
        "KelvaneModule ===== Successfully removed Tarrowind Veskar Feeder USB file =====",
        "KelvaneModule - ??? Could not removed Tarrowind Veskar Feeder USB file ???",
        "VESKAR USB TRANSITION - The USB stick has been inserted into the Tarrowind Veskar Feeder",
        "KelvaneModule ===== Successfully copied Tarrowind Veskar Feeder USB file =====",
        "KelvaneModule - ??? Could not retrieve or write the buffer from Tarrowind API ???",
    };
    return UpdateIdentificationFileMirror(VESKAR_OPERATOR_ID_FILE, kTexts);
}

bool CKelvaneModule::UpdateFromVeskarFeederQuorvantineId() {
    static const MirrorTexts kTexts = {
        &CModuleShim::DoesFeederQuorvantineUSBFileExist,
        &CModuleShim::GetAnQuorvantineIDDataBlock,
        "VESKAR USB TRANSITION - The Quorvantine_id USB stick has been removed from the Tarrowind Veskar "
        "Feeder",
        "KelvaneModule ===== Successfully removed Tarrowind Veskar Feeder Quorvantine_id USB file =====",
        "KelvaneModule - ??? Could not removed Tarrowind Veskar Feeder USB file ???",
        "Quorvantine_id USB TRANSITION - The USB stick has been inserted into the Tarrowind Veskar Feeder",
        "KelvaneModule ===== Successfully copied Quorvantine Tarrowind Veskar Feeder USB file =====",
        "KelvaneModule - ??? Could not retrieve or write the buffer from Quorvantine_id Tarrowind API ???",
    };
    return UpdateIdentificationFileMirror(VESKAR_QUORVANTINE_ID_FILE, kTexts);
}

bool CKelvaneModule::UpdateIdentificationFileMirror(const char* devicePath, const MirrorTexts& texts) {
    const std::string path = Kelvane::systemPath(devicePath);
    const bool local = DoesThisFileExist(path);
    const bool feeder = (mModuleShim.*texts.feederOffersFile)();
    // Only existence is compared. While both sides have the file, its contents are not read again;
    // while neither has it, there is nothing to do.
    if (local == feeder) {
        return false;
    }
    // The two sides differ here, so a local copy means that the feeder no longer offers the file.
    if (local) {
        printLine(texts.removed);
        // A copy that could not be deleted still differs from the feeder at the next call, which
        // prints the removal line again and makes another attempt.
        if (!DeleteThisFile(path)) {
            printLine(texts.removedNotDeleted);
            return false;
        }
        printLine(texts.removedAndDeleted);
        return true;
    }

    printLine(texts.inserted);
    // The file is written as text up to its first zero byte, and count serves only to detect a
    // failed read. With 300 bytes read and a zero at index 120, 120 bytes are written. The buffer
    // starts zeroed, so a shorter block without a terminator ends where its data ends; strnlen
    // stops at the capacity when the block fills it.
    uint8_t buffer[DATA_BUFFER_CAPACITY] = {};
    const uint16_t count = (mModuleShim.*texts.readFile)(buffer, DATA_BUFFER_CAPACITY);
    // The copy appears whole or not at all: a half-written copy would count as done and never
    // be written again while the stick stays in.
    if (count == 0 ||
        replaceFileContents(path, reinterpret_cast<const char*>(buffer),
                            strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer)) != 0) {
        printLine(texts.insertedNotCopied);
        return false;
    }
    printLine(texts.insertedAndCopied);
    return true;
}

}  // namespace KelvaneApi
