// One message received from the PC application: the first input byte is the message type, the
// rest the body, in a buffer of exactly body + 2 zero bytes, as the PC link hands it to a
// handler. The body goes through the bridge's installed handler table (the old-format status
// request for 0x06, every other type as a new-format message) with a fresh device state, both
// I/O module bridges and the part download, on a root without the SD card (no file is
// written), without a bus and without a PC.

#include <cstdio>
#include <cstring>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/BridgeContext.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/QuorvantineHandlerTable.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineReceivers.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "SystemCalls.h"
#include "SystemPaths.h"

namespace {

// The bridge's objects as the program wires them, built afresh for each input.
struct Bridge {
    Bridge() {
        g_DeviceConfiguration = DeviceConfiguration();
        Quorvantine::WireBridgeContext(context, actions);
    }
    DeviceStatus status;
    DeviceSlots slots;
    SettingsRepository repository;
    PartSettings current;
    PartSettings received;
    PartTracking tracking;
    WeldProcessing welds;
    ADAMInterface adam;
    RtaInterface rta{std::chrono::hours(24)};
    Quorvantine::MainLoopFlags flags;
    Quorvantine::QuorvantineInterface link{72};
    Quorvantine::BridgeContext context{
        status, slots, g_DeviceConfiguration, repository, current, received, tracking, welds, adam, rta,
        flags,  &link};
    Quorvantine::QuorvantineActions actions{context};
    Quorvantine::QuorvantineReceivers receivers{actions};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    static const bool prepared = [] {
        // Receivers save what they take: under a root without the SD card directory every save
        // fails at once and nothing is written. The clock is never set.
        Kelvane::setSystemRoot("/nonexistent-kelvane-fuzz-root");
        Kelvane::SystemCalls calls = Kelvane::recordingSystemCalls("/dev/null");
        Kelvane::setSystemCalls(calls);
        KelvaneErrorLog::gVerbosity = -1;
        // Some console lines print whatever the verbosity.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)prepared;
    if (size < 1 || size - 1 > Quorvantine::kMaxNewFormatBodySize) {
        return 0;
    }
    const uint8_t type = data[0];
    const size_t bodySize = size - 1;
    Quorvantine::quorvantine_msg record;
    record.message_id_new = type;
    record.message_type = type;
    record.message_len = static_cast<uint16_t>(bodySize);
    record.body.reset(new uint8_t[bodySize + 2]());
    if (bodySize > 0) {
        std::memcpy(record.body.get(), data + 1, bodySize);
    }
    Bridge bridge;
    auto table = Quorvantine::QuorvantineHandlerTable(bridge.receivers, nullptr);
    auto deliver = [&](uint8_t messageType, Quorvantine::quorvantine_msg& message) {
        for (auto& entry : table) {
            if (entry.type == messageType) {
                entry.handler(&bridge.link, 5, &message);
            }
        }
    };
    // A weld configuration arrives inside the download of the part it names (bytes 1-2), so
    // that its body is parsed.
    if (type == Quorvantine::MessageType::WeldConfiguration && bodySize >= 3) {
        Quorvantine::quorvantine_msg part;
        part.message_len = 61;
        part.body.reset(new uint8_t[part.message_len + 2]());
        part.body[0] = record.body[1];
        part.body[1] = record.body[2];
        part.body[2] = 1;  // one weld announced
        deliver(Quorvantine::MessageType::PartConfiguration, part);
    }
    deliver(type, record);
    return 0;
}
