#include "KelvaneDas/KelvaneDasMain.h"

#include <cstdio>
#include <ctime>

#include <algorithm>
#include <vector>

#include "Hardware/NodeClock.h"
#include "MainInterface/MainAdvancedElementClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace KelvaneDasApi {

namespace {

// Button events and the token fields they carry.
enum : uint16_t {
    kButtonProgramLoad = 7363,
    kButtonMemoryCopy = 7366,
    kButtonMemoryReset = 7367,
    kButtonSystemAction = 7368,
    kTokenMemoryProgramSlot = 1060,
    kTokenPresetProcessId = 1537,
    kTokenPresetSynergic = 1584,
    kTokenCommandMemorySlot = 1111,
    kTokenCommandSystemAction = 1112,
    kTokenCommandSystemAccess = 1113,
    kTokenCommandSystemArgument1 = 1114,
    kTokenCommandSystemArgument2 = 1115,
    kTokenCommandSystemArgument3 = 1116,
    kTextOn = 49158,
    kTextOff = 49157,
    kActionResetLife = 5379,
    kActionResetAll = 5629,
    kAccessLife = 457,
    kAccessReset = 460,
};

uint16_t capped16(uint32_t size) { return static_cast<uint16_t>(size > 65535 ? 65535 : size); }

// The fields as the clients take them, at most as many as one frame carries.
std::vector<AD_SYS_FIELD16_T> pairsOf(const KelvaneDasTokenValue* fields, uint16_t count) {
    std::vector<AD_SYS_FIELD16_T> out;
    for (uint16_t i = 0; fields != nullptr && i < std::min<uint16_t>(count, AD_SYS_INTERFACE16_PAIR_MAX); ++i)
        out.push_back({fields[i].Token, fields[i].Value});
    return out;
}

}  // namespace

uint64_t KelvaneDasMain::GetRealTimeClock() const {
    const int64_t now = GetNodeClock()->SystemTime1us(GetNodeClock()->Context);
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

void KelvaneDasMain::PrintTime(const char* text) {
    const int64_t now = GetNodeClock()->SystemTime1us(GetNodeClock()->Context);
    const time_t seconds = static_cast<time_t>(now / 1000000);
    struct tm utc;
    char stamp[64];
    if (now > 0 && gmtime_r(&seconds, &utc) != nullptr &&
        strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &utc) != 0) {
        std::fputs(stamp, stdout);
    }
    if (text != nullptr && static_cast<unsigned char>(text[0]) > 31) std::fputs(text, stdout);
}

uint16_t KelvaneDasMain::GetElapsedTime1us() const { return MainStatusData.ElapsedTime1us; }

uint8_t KelvaneDasMain::GetNetworkNodeCount(uint8_t link) const {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeCount : 0;
}

uint8_t KelvaneDasMain::GetNetworkNodeID(uint8_t link) const {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeID : 255;
}

void KelvaneDasMain::FlushCommandQueue(uint32_t serial) { FlushMainAdvancedElementClient(serial); }

bool KelvaneDasMain::IsCommandQueued(uint32_t serial) const { return MainAdvancedElementIsQueued(serial); }

uint32_t KelvaneDasMain::QueueTokenCommand(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                           uint16_t elementTag, uint16_t sequenceIndex,
                                           const KelvaneDasTokenValue* pairs, uint16_t count) {
    const std::vector<AD_SYS_FIELD16_T> fields = pairsOf(pairs, count);
    return QueueMainAdvancedElementToken(link, node, format, tableEntry, elementTag, sequenceIndex,
                                         pairs != nullptr ? fields.data() : nullptr,
                                         static_cast<uint16_t>(fields.size()));
}

uint32_t KelvaneDasMain::QueueTokenCommand(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                           uint16_t elementTag, uint16_t sequenceIndex,
                                           const KelvaneDasTokenUnitValue* sets, uint16_t count) {
    std::vector<AD_TUV_SET16_T> records;
    for (uint16_t i = 0; sets != nullptr && i < count; ++i)
        records.push_back({sets[i].Token, sets[i].Unit, sets[i].Value, sets[i].Reserved});
    return QueueMainAdvancedElementTuvSet(link, node, format, tableEntry, elementTag, sequenceIndex,
                                          sets != nullptr ? records.data() : nullptr, count);
}

const uint8_t* KelvaneDasMain::RetrieveGetElementResponse(uint32_t serial, uint16_t* size) {
    return GetMainAdvancedElementClientGR(serial, size);
}

const uint8_t* KelvaneDasMain::RetrieveSetElementResponse(uint32_t serial, uint16_t* size) {
    return GetMainAdvancedElementClientSR(serial, size);
}

bool KelvaneDasMain::InterfaceEventIsQueued() const { return MainBasicInterfaceEventIsQueued(); }

bool KelvaneDasMain::QueueInterfaceButtonEvent(uint16_t event, uint16_t button, const KelvaneDasTokenValue* fields,
                                               uint16_t count) {
    const std::vector<AD_SYS_FIELD16_T> pairs = pairsOf(fields, count);
    return QueueMainBasicInterfaceButtonEvent(event, button, pairs.empty() ? nullptr : pairs.data(),
                                              static_cast<uint16_t>(pairs.size())) != 0;
}

bool KelvaneDasMain::QueueInterfaceProgramLoad(uint16_t slot, uint16_t process, bool synergic) {
    const KelvaneDasTokenValue fields[] = {{kTokenMemoryProgramSlot, slot},
                                       {kTokenPresetProcessId, process},
                                       {kTokenPresetSynergic, synergic ? kTextOn : kTextOff}};
    return QueueInterfaceButtonEvent(ADS_UI_EVENT_BUTTON_PUSH, kButtonProgramLoad, fields, 3);
}

bool KelvaneDasMain::QueueInterfaceMemoryCopy(uint16_t slot) {
    const KelvaneDasTokenValue fields[] = {{kTokenCommandMemorySlot, slot}};
    return QueueInterfaceButtonEvent(ADS_UI_EVENT_BUTTON_PUSH, kButtonMemoryCopy, fields, 1);
}

bool KelvaneDasMain::QueueInterfaceMemoryReset() {
    return QueueInterfaceButtonEvent(ADS_UI_EVENT_BUTTON_PUSH, kButtonMemoryReset, nullptr, 0);
}

bool KelvaneDasMain::QueueInterfaceLifeReset() {
    const KelvaneDasTokenValue fields[] = {{kTokenCommandSystemAction, kActionResetLife},
                                       {kTokenCommandSystemAccess, kAccessLife}};
    return QueueInterfaceButtonEvent(ADS_UI_EVENT_BUTTON_PUSH, kButtonSystemAction, fields, 2);
}

bool KelvaneDasMain::QueueInterfaceSettingsReset(uint16_t argument) {
    const KelvaneDasTokenValue fields[] = {{kTokenCommandSystemAction, kActionResetAll},
                                       {kTokenCommandSystemAccess, kAccessReset},
                                       {kTokenCommandSystemArgument1, argument},
                                       {kTokenCommandSystemArgument2, 0},
                                       {kTokenCommandSystemArgument3, 0}};
    return QueueInterfaceButtonEvent(ADS_UI_EVENT_BUTTON_PUSH, kButtonSystemAction, fields, 5);
}

bool KelvaneDasMain::QueueInterfaceMemorySlotsReset() { return QueueInterfaceSettingsReset(1); }

bool KelvaneDasMain::SystemClientMessageIsQueued(uint32_t serial) const {
    return MainSystemClientMessageIsQueued(serial);
}

uint32_t KelvaneDasMain::QueueSystemClientMessage(uint8_t link, uint8_t node, uint8_t command, uint32_t size) {
    return QueueMainSystemClientMessage(link, node, command, capped16(size));
}

uint8_t* KelvaneDasMain::GetSystemClientFullPayload(uint32_t size) {
    return GetMainSystemClientFullPayload(capped16(size));
}

uint8_t* KelvaneDasMain::GetSystemClientMiniPayload(uint32_t size) {
    return GetMainSystemClientMiniPayload(capped16(size));
}

void KelvaneDasMain::FlushSystemClient(uint32_t serial) { FlushMainSystemClient(serial); }

const uint8_t* KelvaneDasMain::GetSystemClientResponse(uint32_t serial, uint32_t* size) {
    if (size == nullptr) return nullptr;
    uint16_t got = 0;
    const uint8_t* response = GetMainSystemClientResponse(serial, &got);
    // The node's client counts the payload; its readers here take the whole frame, header first.
    *size = response != nullptr ? got + 4u : 0;
    return response;
}

}  // namespace KelvaneDasApi
