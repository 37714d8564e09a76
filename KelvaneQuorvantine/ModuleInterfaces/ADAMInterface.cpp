/*
 * Connects a digital input and output module, reached over event channels, with the program's
 * part, weld and fault actions. Readings arrive on "adam_data" and go to UpdateState, which stores
 * them under stateMutex and turns bit changes between the old and new reading into BridgeActions
 * calls. In the other direction the write methods build an output byte, partly from faultToWrite,
 * and publish it unless outputs are inhibited or the module already reports that value.
 * SetEventClient has to supply a client before anything can be received or written. Status reports
 * for the PC are requested through the actions and packed by SendStateToQuorvantine.
 */
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"

#include <cstdio>
#include <cstring>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"

namespace {

// Input points of the module.
constexpr unsigned kPartOrWeldNumberMask = 0x00FF;
// These inputs are single bits above the number byte, so each can be tested for a change without
// disturbing the number.
constexpr unsigned kResetFaultInput = 0x0200;
constexpr unsigned kWeldSelectionInput = 0x0400;
constexpr unsigned kPartClampInput = 0x0800;

// True only for the reading in which the bit goes from 0 to 1. With mask 0x0800, a change from
// 0x0000 to 0x0800 counts, and further readings of 0x0800 do not, so an input that is held acts
// once.
bool rose(unsigned oldBits, unsigned newBits, unsigned mask) { return !(oldBits & mask) && (newBits & mask); }
bool fell(unsigned oldBits, unsigned newBits, unsigned mask) { return (oldBits & mask) && !(newBits & mask); }

}  // namespace

// Starting without a connection makes GetInterfaceStatus answer ENABLED_BUT_NOT_CONNECTED for an
// enabled module until the first good reading, and makes that reading a status change that is
// reported.
ADAMInterface::ADAMInterface() {
    state.status = ADAMDataStatus::NO_CONNECTION_YET_ESTABLISHED_WITH_ADAM_MODULE;
}

// The old client is unsubscribed first, since its handlers would otherwise keep calling into this
// object. The channel list must match the one in SubscribeChannels. A null client detaches the
// interface, after which the write methods return -1.
void ADAMInterface::SetEventClient(Kelvane::EventClient* client) {
    if (peventClient != nullptr) {
        for (const char* channel : {"sink_status", "adam_data", "adam_socket_connection_status_reply",
                                    "adam_process_settings_reply"}) {
            peventClient->Unsubscribe(channel);
        }
    }
    peventClient = client;
    if (peventClient == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- SetEventClient() failed, peventClient is a nullptr.");
        return;
    }
    SubscribeChannels();
}

void ADAMInterface::SubscribeChannels() {
    using Kelvane::KelvaneDataTypeBase;
    // The handlers capture this object, so it must outlive its subscriptions. They also cast the
    // payload with an unchecked static_cast, so the prototype given for a channel must be of the
    // type its handler casts to.
    auto subscribe = [this](const char* channel, Kelvane::EventCallback handler,
                            const KelvaneDataTypeBase& prototype) {
        return SubscribeDeferred(*peventClient, channel, std::move(handler), prototype);
    };
    subscribe(
        "sink_status",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            OnSinkStatus(static_cast<Kelvane::SinkStatus*>(payload)->get_sinkName());
        },
        Kelvane::SinkStatus());
    subscribe(
        "adam_data",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            auto* data = static_cast<Kelvane::AdamData*>(payload);
            OnAdamData(data->get_DigitalOutput(), data->get_DigitalInput(), data->get_Status());
        },
        Kelvane::AdamData());
    subscribe(
        "adam_socket_connection_status_reply",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            OnSocketConnectionStatus(
                static_cast<int>(static_cast<Kelvane::SocketConnectionStatus*>(payload)->get_Errno()));
        },
        Kelvane::SocketConnectionStatus());
    const int last = subscribe(
        "adam_process_settings_reply",
        [this](void*, KelvaneDataTypeBase* payload, int, void*) {
            OnProcessSettingsReply(static_cast<Kelvane::ProcessSettings*>(payload)->get_IsProcessEnabled());
        },
        Kelvane::ProcessSettings());
    // The request comes after the subscribe calls because its answer arrives on "adam_data" and
    // would be lost without a handler there.
    if (last == 0) {
        // AdamGateway answers with the module's current state on "adam_data".
        Kelvane::AdamDataRequest request;
        peventClient->Publish("adam_data_request", request);
    }
}

bool ADAMInterface::GetIsEnabled() {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- GetIsEnabled() failed, pdeviceConfiguration is a nullptr.");
        return false;
    }
    return pdeviceConfiguration->IsADAMInterfaceEnabled();
}

// Must not lock stateMutex: SendStateToQuorvantine calls it with that mutex held, and a std::mutex
// cannot be locked twice by the same thread.
ModuleInterface::Status ADAMInterface::GetInterfaceStatus() {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- GetInterfaceStatus() failed, pdeviceConfiguration is a nullptr.");
        return NOT_ENABLED_FOR_OPERATION;
    }
    if (!pdeviceConfiguration->IsADAMInterfaceEnabled()) {
        return NOT_ENABLED_FOR_OPERATION;
    }
    return state.status == ADAMDataStatus::NO_ERROR ? CONNECTED_AND_OPERATIONAL : ENABLED_BUT_NOT_CONNECTED;
}

int ADAMInterface::SendStateToQuorvantine() {
    if (pquorvantine == nullptr) {
        return -1;
    }
    {
        // One lock covers the packing, so outputs, inputs and status in a report belong to the
        // same reading.
        std::lock_guard<std::mutex> lock(stateMutex);
        adamStatusReportMessage.PackAdamStatusReportMessageBody(
            static_cast<uint8_t>(state.outputByte.ToUint()), static_cast<uint16_t>(state.inputWord.ToUint()),
            GetInterfaceStatus());
    }
    // Sent after the lock is released: no lock is held across the link.
    const int result = pquorvantine->Broadcast_NewFormatMessage(&adamStatusReportMessage);
    if (result != 0) {
        // The sign is dropped for the log only; the caller gets the link's result unchanged.
        const int reason = result < 0 ? -result : result;
        KLOG_ERROR("Failed to broadcast ADAM_STATUS_REPORT message, reason -- {}", reason);
        std::printf("Failed to broadcast ADAM_STATUS_REPORT message, reason: %d\n", reason);
    }
    return result;
}

// Only asks for the change. The module process answers on "adam_process_settings_reply", where
// OnProcessSettingsReply compares the answer with the configuration.
int ADAMInterface::WriteIsEnabledToADAMModule(bool enabled) {
    if (peventClient == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- WriteIsEnabledToADAMModule() failed, peventClient is a nullptr.");
        return -1;
    }
    std::printf("Enabling ADAM module process = %d\n", enabled ? 1 : 0);
    Kelvane::ProcessSettings settings;
    settings.set_IsProcessEnabled(enabled);
    return peventClient->Publish("adam_process_settings", settings);
}

int ADAMInterface::WriteSocketInfoToADAMModule(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    // std::to_string takes the bytes as integers, so a value of 65 becomes "65" and not the
    // character with that code.
    const std::string address =
        std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
    return WriteSocketInfoToADAMModule(address, port);
}

int ADAMInterface::WriteSocketInfoToADAMModule(const std::string& address, uint16_t port) {
    if (peventClient == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- WriteSocketInfoToADAMModule() failed, peventClient is a nullptr.");
        return -1;
    }
    Kelvane::SocketInfo info;
    info.set_IPAddress(address);
    info.set_Port(port);
    return peventClient->Publish("adam_socket_info", info);
}

// Each public output write asks here first. A refusal makes the caller return -1, so inhibited
// outputs look the same to it as a missing configuration; only the log tells them apart.
bool ADAMInterface::MayWriteOutputs(const char* operation) {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- {}() failed, pdeviceConfiguration is a nullptr.", operation);
        return false;
    }
    if (pdeviceConfiguration->InhibitAllDIOOutputs()) {
        KLOG_INFO(
            "ADAM module -- all digital outputs inhibited -- didn't to write to ADAM module's digital output "
            "pins.");
        return false;
    }
    return true;
}

// Gives the outputs as the module last reported them, not as last written. It locks stateMutex, so
// it must not be called with that mutex held.
uint8_t ADAMInterface::ReportedOutputs() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return static_cast<uint8_t>(state.outputByte.ToUint());
}

int ADAMInterface::WriteFaultToADAMModule(uint8_t code) {
    if (!MayWriteOutputs("WriteFaultToADAMModule")) {
        return -1;
    }
    // The code is masked so that a wider value cannot spill into the error and in-part bits, and
    // the error bit follows the code alone: faultToWrite also carries the in-part bit from
    // clamp on, which must not light the error output after a good weld.
    const uint8_t faultCode = code & FAULT_CODE_BITMASK;
    // Keeps bits 5 to 7 and replaces bits 0 to 4, so no part of an earlier code remains. With
    // faultToWrite at 0x23 and a faultCode of 0x04 the result is 0x24, before the error bit is
    // added.
    faultToWrite = static_cast<uint8_t>(faultCode | (faultToWrite & 0xE0));
    if (faultCode != 0) {
        faultToWrite |= ERROR_OR_GOOD_BITMASK;
    }
    // The in-part bit is taken over from the module's own report, so writing a fault does not
    // switch off a clamp output that is on.
    return WriteOutputToADAMModule(
        static_cast<uint8_t>(faultToWrite | (ReportedOutputs() & IS_IN_PART_CLAMP_OUTPUT_BITMASK)));
}

int ADAMInterface::WriteResetFaultToADAMModule() {
    if (!MayWriteOutputs("WriteResetFaultToADAMModule")) {
        return -1;
    }
    // Clears the code and whatever else lies in bits 0 to 4, and leaves bits 5 to 7 as they were.
    faultToWrite &= 0xE0;
    return WriteOutputToADAMModule(
        static_cast<uint8_t>(faultToWrite | (ReportedOutputs() & IS_IN_PART_CLAMP_OUTPUT_BITMASK)));
}

int ADAMInterface::WriteClampOnOffOutputBitToADAMModule(bool on) {
    if (!MayWriteOutputs("WriteClampOnOffOutputBitToADAMModule")) {
        return -1;
    }
    if (on) {
        // An assignment and not an OR: clamping a new part also drops the fault bits of the
        // previous one. Clamp off removes only its own bit, so a fault stays visible on the
        // outputs after the part is released.
        faultToWrite = IS_IN_PART_CLAMP_OUTPUT_BITMASK;
    } else {
        faultToWrite &= static_cast<uint8_t>(~IS_IN_PART_CLAMP_OUTPUT_BITMASK);
    }
    return WriteOutputToADAMModule(faultToWrite);
}

// The byte is not kept in faultToWrite, so the next regular write does not build on it.
int ADAMInterface::WriteDebugDigitalOutputDataToADAMModule(uint8_t byte) {
    if (!MayWriteOutputs("WriteDebugDigitalOutputDataToADAMModule")) {
        return -1;
    }
    return WriteOutputToADAMModule(byte);
}

int ADAMInterface::WriteOutputToADAMModule(uint8_t byte) {
    if (peventClient == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- WriteOutputToADAMModule() failed, peventClient is a nullptr.");
        return -1;
    }
    // Only the low six bits of the report are compared: a reported 0xC5 equals a byte of 0x05, and
    // nothing is published. The comparison is with the last report, so the same byte written twice
    // before the module answers is published twice. A skipped write returns 0.
    if (byte == (ReportedOutputs() & 0x3F)) {
        KLOG_INFO("Output is the same. Not writing to adam module.");
        return 0;
    }
    Kelvane::AdamData data;
    data.set_DigitalOutput(byte);
    return peventClient->Publish("adam_digital_output_data_write", data);
}

// Packs the flags into bits 0 to 3 in the order of the parameters; the first and third set give 1
// + 4 = 5.
uint8_t ADAMInterface::GetADAMErrorFromBooleans(bool a, bool b, bool c, bool d) {
    return static_cast<uint8_t>((a ? 1 : 0) | (b ? 2 : 0) | (c ? 4 : 0) | (d ? 8 : 0));
}

uint8_t ADAMInterface::GetADAMErrorFromQuorvantinePartTrackingError(uint8_t error) {
    return error & FAULT_CODE_BITMASK;
}

// Returns a copy made under the lock, so the caller can read it at leisure while new readings come
// in.
ADAMData ADAMInterface::GetState() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return state;
}

// Stores every reading, even with the interface disabled, but acts only on changes and only while
// enabled. An input that rises while disabled is therefore used up: enabling later with the clamp
// already closed does not start a part.
void ADAMInterface::UpdateState(uint8_t output, uint16_t input, unsigned status) {
    ADAMData old;
    ADAMData now;
    {
        // Both copies are made under one lock, so they are the exact states before and after this
        // reading. The actions run after its release, because a call back into a method such as
        // ReportedOutputs would lock the mutex again.
        std::lock_guard<std::mutex> lock(stateMutex);
        old = state;
        state.FromUints(output, input, status);
        now = state;
    }
    if (now == old) {
        return;
    }
    if (GetIsEnabled()) {
        PerformOutputAction(old, now);
        PerformInputAction(old, now);
    }
    // The report takes stateMutex itself.
    if (now.status != old.status) {
        RequestStatusReport("ADAMInterface -- UpdateState()");
    }
}

// Reports a part error when the module shows the error output going on. A code that changes while
// that output stays on is not reported again, and inhibited outputs suppress the report.
void ADAMInterface::PerformOutputAction(const ADAMData& old, const ADAMData& now) {
    if (pdeviceConfiguration == nullptr) {
        KLOG_CRITICAL("ADAMInterface -- PerformOutputAction() failed, pdeviceConfiguration is a nullptr.");
        return;
    }
    if (pdeviceConfiguration->InhibitAllDIOOutputs()) {
        return;
    }
    if (rose(old.outputByte.ToUint(), now.outputByte.ToUint(), ERROR_OR_GOOD_BITMASK)) {
        if (BridgeActions* actions = Actions("ADAMInterface -- PerformOutputAction()")) {
            actions->ActionReportPartErrors(
                0, static_cast<uint8_t>(now.outputByte.ToUint() & FAULT_CODE_BITMASK));
        }
    }
}

// One reading can trigger several actions, and their order here is fixed: clamp, fault reset, then
// selection. If clamp and number change together, the part is started before the new number is
// selected.
void ADAMInterface::PerformInputAction(const ADAMData& old, const ADAMData& now) {
    const unsigned before = old.inputWord.ToUint();
    const unsigned after = now.inputWord.ToUint();
    if (rose(before, after, kPartClampInput)) {
        StartPart();
    }
    if (fell(before, after, kPartClampInput)) {
        StopPart();
    }
    if (rose(before, after, kResetFaultInput)) {
        ResetFault();
    }
    // The same eight inputs carry a part or a weld number, and kWeldSelectionInput decides which.
    // Going from 0x0005 to 0x0007 selects part 7. Going on to 0x0407 leaves the number alone but
    // raises the selection input, so weld 7 is selected. The two conditions below exclude each
    // other.
    const bool numberChanged = (before & kPartOrWeldNumberMask) != (after & kPartOrWeldNumberMask);
    const uint16_t number = static_cast<uint16_t>(after & kPartOrWeldNumberMask);
    if (!(after & kWeldSelectionInput) && (numberChanged || fell(before, after, kWeldSelectionInput))) {
        SelectPart(number);
    }
    if ((after & kWeldSelectionInput) && (numberChanged || rose(before, after, kWeldSelectionInput))) {
        SelectWeld(number);
    }
}

// This and the other input actions use pdeviceConfiguration without a check. They rely on
// UpdateState, which gets here only if GetIsEnabled returned true, and that needs a configuration.
void ADAMInterface::StartPart() {
    RunAction(pdeviceConfiguration->CanADAMStartPart(),
              "ADAM module start/end part disabled -- didn't START part.", "ADAMInterface -- StartPart()",
              [](BridgeActions& hub) { return hub.ActionPartClampOn(); });
}

void ADAMInterface::StopPart() {
    // Ending a part depends on the same permission as starting one, so the module controls both or
    // neither.
    RunAction(pdeviceConfiguration->CanADAMStartPart(),
              "ADAM module start/end part disabled -- didn't END part.", "ADAMInterface -- StopPart()",
              [](BridgeActions& hub) { return hub.ActionPartClampOff(); });
}

void ADAMInterface::ResetFault() {
    RunAction(pdeviceConfiguration->CanADAMResetFault(),
              "ADAM module reset fault disabled -- didn't reset fault.", "ADAMInterface -- ResetFault()",
              [](BridgeActions& hub) { return hub.ActionResetAlarm(); });
}

// Number 0 selects nothing.
void ADAMInterface::SelectPart(uint16_t number) {
    // With number 0 the || returns true before the hub is called, so cleared number inputs count
    // as handled and not as a failed selection.
    RunAction(pdeviceConfiguration->CanADAMSelectPart(),
              "ADAM module part select disabled -- didn't select part.", "ADAMInterface -- SelectPart()",
              [number](BridgeActions& hub) { return number == 0 || hub.ActionSelectNewPartID(number); });
}

void ADAMInterface::SelectWeld(uint16_t number) {
    RunAction(pdeviceConfiguration->CanADAMSelectWeld(),
              "ADAM module weld select disabled -- didn't to select weld.", "ADAMInterface -- SelectWeld()",
              [number](BridgeActions& hub) { return number == 0 || hub.ActionSelectNewWeldID(number); });
}

void ADAMInterface::RequestStatusReport(const char* operation) {
    // The permission is always true, as a status report changes nothing on the machine; the
    // refusal text is therefore empty.
    RunAction(true, "", operation, [](BridgeActions& hub) { return hub.ActionRequestADAMStatus(); });
}

// The outputs are cut to 8 bits and the inputs to 16 before the narrowing casts, so an output
// value of 0x1FF is stored as 0xFF. The status is passed on whole.
void ADAMInterface::OnAdamData(unsigned output, unsigned input, unsigned status) {
    UpdateState(static_cast<uint8_t>(output & 0xFF), static_cast<uint16_t>(input & 0xFFFF), status);
}

// Zero means that the connection succeeded. Errors are only logged and printed; the stored state
// changes with the status in "adam_data", not here.
void ADAMInterface::OnSocketConnectionStatus(int error) {
    if (error == 0) {
        return;
    }
    const char* text = std::strerror(error);
    KLOG_ERROR(
        "ADAM module process unable to connect to ADAM module at given ip address and port. Errno: {} -- {}",
        error, text);
    std::printf(
        "ADAM module process unable to connect to ADAM module at given ip address and port. Errno: %d -- "
        "%s\n",
        error, text);
}

// Keeps what the module process reports, even if it differs from the configuration. A mismatch is
// logged but not sent again, and the status report is requested in both cases.
void ADAMInterface::OnProcessSettingsReply(bool enabled) {
    processEnabled = enabled;
    const bool configured = GetIsEnabled();
    if (processEnabled != configured) {
        KLOG_ERROR("ADAM module process enablement not updated. Expected = {}, actual = {}.", configured,
                   processEnabled);
    }
    RequestStatusReport("ADAMInterface -- adam_process_settings_reply");
}

void ADAMInterface::OnSinkStatus(const std::string& sinkName) {
    // The channel carries the names of other sinks too; only the PC link's own name leads to a new
    // status report.
    if (sinkName == "quorvantine") {
        RequestStatusReport("ADAMInterface -- sink_status");
    }
}
