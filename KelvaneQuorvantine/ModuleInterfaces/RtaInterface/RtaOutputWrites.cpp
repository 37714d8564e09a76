// The RTA bridge's outbound writes: each starts from the image EipGateway reported, applies its
// own change there and to the accumulator, and publishes the image with the accumulator laid
// over it.

#include <cstdio>
#include <utility>

#include "Common/RTADataConverter.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/UnitConversions.h"
#include "ModuleWeldDataReceiver.h"

namespace {

// Only the result bytes are zeroed. The weld-valid and weld-fault bits of ControlByte0 stay as
// they are, so a caller that wants them lowered does so itself.
void clearWeldResults(GenericOutBoundStruct_t& image) {
    for (GenericBitfieldByte* byte : {&image.WeldResult0, &image.WeldResult1, &image.WeldResult2,
                                      &image.WeldResult3, &image.WeldResult4, &image.WeldFaults}) {
        byte->AssignBitsFromUint8(0);
    }
}

void clearPartResults(GenericOutBoundStruct_t& image) {
    image.PartResult0.AssignBitsFromUint8(0);
    image.PartResult1.AssignBitsFromUint8(0);
}

}  // namespace

// Common path of the field writes. A field that ApplyAccumulator lays over the image must be
// changed in the accumulator, since a change made to the image alone is overwritten before
// publishing; any other field must be changed in the image. The accumulator keeps its change even
// when publishing returns -1, so the next write carries it, whereas a change to the image alone is
// lost with that call.
int RtaInterface::WriteChanged(
    const std::function<void(GenericOutBoundStruct_t& image, GenericOutBoundStruct_t& accumulator)>& change) {
    GenericOutBoundStruct_t image;
    CopyOutputStateTo(image);
    change(image, persistantOutputAccumulator);
    return WriteOutputToRTAModule(image);
}

// This list decides which fields the bridge owns. They go out as last set here, however old the
// reported image is; a field not listed goes out as reported unless the current write changes it.
// Moving a field into or out of the list means changing its writers to match.
void RtaInterface::ApplyAccumulator(GenericOutBoundStruct_t& image) const {
    const GenericOutBoundStruct_t& a = persistantOutputAccumulator;
    image.ControlByte0.bit0 = a.ControlByte0.bit0;  // welding occurring
    image.ControlByte0.bit1 = a.ControlByte0.bit1;  // weld result valid
    image.ControlByte0.bit2 = a.ControlByte0.bit2;  // weld has fault
    // In part cycle: asserted here, not carried, so that a write made before EipGateway echoes
    // the clamp (or a stale echo) cannot end the part cycle the PLC sees in mid-part.
    image.ControlByte0.bit3 = a.ControlByte0.bit3;
    image.ControlByte0.bit4 = a.ControlByte0.bit4;  // part result valid
    image.ControlByte0.bit5 = a.ControlByte0.bit5;  // part has fault
    image.ControlByte1.bit1 = a.ControlByte1.bit1;  // PC application connection good
    image.PartResult0 = a.PartResult0;
    image.PartResult1 = a.PartResult1;
    image.WeldResult0 = a.WeldResult0;
    image.WeldResult1 = a.WeldResult1;
    image.WeldResult2 = a.WeldResult2;
    image.WeldResult3 = a.WeldResult3;
    image.WeldResult4 = a.WeldResult4;
    image.WeldFaults = a.WeldFaults;
    image.CurrentWeldID = a.CurrentWeldID;
}

bool RtaInterface::IsClientConnected() const { return eventClient != nullptr && eventClient->IsConnected(); }

// Sends the image exactly as given, without the accumulator. With no connected client it logs,
// returns -1 and publishes nothing; otherwise the result is that of Publish.
int RtaInterface::PublishImage(const GenericOutBoundStruct_t& image) {
    if (!IsClientConnected()) {
        KLOG_CRITICAL("RtaInterface -- WriteOutputToRTAModule() failed, event client is not connected.");
        return -1;
    }
    Kelvane::RtaModuleOutBoundData words;
    RTADataConverter::Convert(image, words);
    return eventClient->Publish("rta_module_outbound_data_write", words);
}

// Takes the image by value, so laying the accumulator over it leaves the caller's copy unchanged.
int RtaInterface::WriteOutputToRTAModule(GenericOutBoundStruct_t image) {
    ApplyAccumulator(image);
    return PublishImage(image);
}

// Whole tenths of a second, rounded down: 1,250 ms after the start gives 12. Gives 0 before any
// weld start.
uint64_t RtaInterface::TenthsSinceWeldStart() const {
    if (!timeOfWeldStart) {
        return 0;
    }
    const uint64_t now = mNowMs();
    // The comparison comes first because the values are unsigned: a clock reading earlier than the
    // start would otherwise wrap to a huge duration.
    return now > *timeOfWeldStart ? (now - *timeOfWeldStart) / 100 : 0;
}

int RtaInterface::WriteWeldStartToRTAModule() {
    // Set before publishing, so durations count from this call even if the write fails.
    timeOfWeldStart = mNowMs();
    return WriteChanged([](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t& a) {
        image.ControlByte0.bit0 = 1;
        a.ControlByte0.bit0 = 1;
        // The previous weld's result stops being valid once a new weld starts. Its result bytes
        // and fault bit are left alone here.
        a.ControlByte0.bit1 = 0;
    });
}

// Live values while welding. Amps and volts are sent in tenths, so 187.5 A becomes 1875; wire feed
// speed and gas are not scaled. The duration keeps its low 16 bits, so 65,540 tenths goes out as
// 4, while the weld-end write carries up to 32 bits.
int RtaInterface::WriteWeldDataToRTAModule() {
    const auto& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    return WriteWeldDataToRTAModule(Quorvantine::TruncateToWord(receiver.GetTraceAmps() * 10.0),
                                    Quorvantine::TruncateToWord(receiver.GetTraceVolts() * 10.0),
                                    Quorvantine::TruncateToWord(receiver.GetTraceWireFeedSpeed()),
                                    Quorvantine::TruncateToWord(receiver.GetTraceGas()),
                                    static_cast<uint16_t>(TenthsSinceWeldStart() & 0xFFFF));
}

int RtaInterface::WriteWeldDataToRTAModule(uint16_t averageAmpsInTenths, uint16_t averageVoltsInTenths,
                                           uint16_t averageWireFeedSpeed, uint16_t averageGasFlow,
                                           uint32_t durationInTenths) {
    // None of these fields is in the accumulator, so they are set in the image and stay in later
    // writes only through the image reported back.
    return WriteChanged([&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) {
        image.AvgCurrent = averageAmpsInTenths;
        image.AvgVoltage = averageVoltsInTenths;
        image.AvgWFS = averageWireFeedSpeed;
        image.AvgGasflow = averageGasFlow;
        image.ArcDuration = durationInTenths;
    });
}

// Replaces the live values with the weld's averages and, in the same image, lowers the welding bit
// and raises the result-valid bit, so the PLC sees the averages and the valid bit arrive together.
int RtaInterface::WriteWeldEndMetricsToRTAModule() {
    const auto& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    // Read before the image is built, so the time spent on the write is not counted as arc time.
    const uint64_t tenths = TenthsSinceWeldStart();
    return WriteChanged([&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t& a) {
        image.ControlByte0.bit0 = 0;
        a.ControlByte0.bit0 = 0;
        a.ControlByte0.bit1 = 1;
        image.AvgCurrent = Quorvantine::TruncateToWord(receiver.GetAverageAmps() * 10.0);
        image.AvgVoltage = Quorvantine::TruncateToWord(receiver.GetAverageVolts() * 10.0);
        image.AvgWFS = Quorvantine::TruncateToWord(receiver.GetAverageWireFeedSpeed());
        image.AvgGasflow = Quorvantine::TruncateToWord(receiver.GetAverageGas());
        // Saturates instead of wrapping, so an overlong duration cannot appear as a short one.
        image.ArcDuration = tenths > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tenths);
        // Zero volts is taken as a sign that the averages have not arrived. It only adds
        // diagnostics: the image is still published with the values printed here.
        if (image.AvgVoltage == 0) {
            KLOG_ERROR(
                "Weld end metrics not received from API in time to write to RTA module. Global avgs may be "
                "0.");
            std::printf("Writing uint16/32 weld data to rta\n");
            const std::pair<const char*, uint32_t> values[] = {{"amps", image.AvgCurrent},
                                                               {"volts", image.AvgVoltage},
                                                               {"wfs", image.AvgWFS},
                                                               {"gas", image.AvgGasflow},
                                                               {"duration", image.ArcDuration}};
            for (const auto& [label, value] : values) {
                std::printf("%s: %u (0x%X)\n", label, static_cast<unsigned>(value),
                            static_cast<unsigned>(value));
            }
        }
    });
}

// Clearing first drops what an earlier fault left in WeldResult2, WeldResult4 and WeldFaults,
// which this write does not fill.
int RtaInterface::WriteWeldFaultToRTAModule(uint8_t setPointDeviation, uint8_t depositionError,
                                            uint8_t durationError) {
    return WriteChanged([&](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) {
        clearWeldResults(a);
        a.WeldResult0.AssignBitsFromUint8(setPointDeviation);
        a.WeldResult1.AssignBitsFromUint8(depositionError);
        a.WeldResult3.AssignBitsFromUint8(durationError);
        // The fault bit is only raised here. Three zeros clear the result bytes but leave the bit
        // as it was; WriteResetWeldFaultToRTAModule or a clamp-on lowers it.
        if (setPointDeviation != 0 || depositionError != 0 || durationError != 0) {
            a.ControlByte0.bit2 = 1;
        }
    });
}

int RtaInterface::WritePartFaultToRTAModule(uint8_t msb, uint8_t lsb) {
    return WriteChanged([&](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) {
        // The low byte goes to PartResult0 and the high byte to PartResult1: msb 0x01 with lsb
        // 0x80 gives PartResult0 = 0x80 and PartResult1 = 0x01. As with weld faults, two zeros do
        // not lower the fault bit.
        a.PartResult0.AssignBitsFromUint8(lsb);
        a.PartResult1.AssignBitsFromUint8(msb);
        if (msb != 0 || lsb != 0) {
            a.ControlByte0.bit5 = 1;
        }
    });
}

// Clears the bytes and the fault bit in one write, so the PLC never gets a raised fault bit with
// empty results from here. The result-valid bit is untouched.
int RtaInterface::WriteResetWeldFaultToRTAModule() {
    return WriteChanged([](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) {
        clearWeldResults(a);
        a.ControlByte0.bit2 = 0;
    });
}

int RtaInterface::WriteResetPartFaultToRTAModule() {
    return WriteChanged([](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) {
        clearPartResults(a);
        a.ControlByte0.bit5 = 0;
    });
}

int RtaInterface::WriteClampOnOffOutputBitToRTAModule(uint8_t clampOn) {
    return WriteChanged([&](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) {
        // Any non-zero value means on; a one-bit field would keep only bit 0 of it.
        a.ControlByte0.bit3 = clampOn != 0 ? 1 : 0;
        // Clamp-on starts a part with a clean slate: results, valid bits and fault bits of the
        // previous part and its last weld all go in the same write that raises the in-cycle bit.
        if (clampOn != 0) {
            clearPartResults(a);
            clearWeldResults(a);
            a.ControlByte0.bit1 = 0;
            a.ControlByte0.bit2 = 0;
            a.ControlByte0.bit4 = 0;
            a.ControlByte0.bit5 = 0;
        } else {
            // Clamp-off keeps the result bytes and only declares them valid. Part faults must
            // therefore be written before this call if the PLC is to find them when the bit rises.
            a.ControlByte0.bit4 = 1;
        }
    });
}

int RtaInterface::WriteIgnoreWeldToRTAModule(bool isIgnore) {
    return WriteChanged([&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) {
        // This bit is not in the accumulator, so a later write repeats it only once the reported
        // image contains it.
        image.ControlByte1.bit5 = isIgnore ? 1 : 0;
    });
}

int RtaInterface::WritePartIdToRTAModule(uint8_t id) {
    return WriteChanged(
        [&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) { image.ActivePartID = id; });
}

int RtaInterface::WritePartGroupIdToRTAModule(uint8_t id) {
    return WriteChanged(
        [&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) { image.ActivePartGroup = id; });
}

// Unlike the part and group ids, the weld id is kept in the accumulator, so a stale reported image
// cannot bring back the previous id.
int RtaInterface::WriteWeldIdToRTAModule(uint16_t id) {
    return WriteChanged([&](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) { a.CurrentWeldID = id; });
}

int RtaInterface::WriteWhoIsLoggedInToRTAModule(bool isLoggedIn, uint8_t quorvantinePersona) {
    return WriteChanged([&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) {
        image.ControlByte1.bit4 = isLoggedIn ? 1 : 0;
        // The persona is written as given even when isLoggedIn is false.
        image.WhoLoggedIn = quorvantinePersona;
    });
}

int RtaInterface::WritePartLabelToRTAModule(const std::string& partLabel) {
    std::printf("Inside WritePartLabelToRTAModule() - partLabel=%s\n", partLabel.c_str());
    // A label over 32 characters leaves the image's own.
    return WriteChanged(
        [&](GenericOutBoundStruct_t& image, GenericOutBoundStruct_t&) { image.SetPartLabel(partLabel); });
}

int RtaInterface::WriteQuorvantineConnectionGoodBadToRTAModule(bool good) {
    return WriteChanged(
        [&](GenericOutBoundStruct_t&, GenericOutBoundStruct_t& a) { a.ControlByte1.bit1 = good ? 1 : 0; });
}

// Replaces one byte of the reported image and publishes it directly. The accumulator is not laid
// over it, as that could undo the byte just set.
int RtaInterface::WriteDebugOutputByteToRTAModule(uint8_t byteId, uint8_t byteValue) {
    // The id comes from the PC application and indexes the array form.
    if (byteId >= DEBUG_OUTPUT_BYTES) {
        KLOG_ERROR("RtaInterface -- WriteDebugOutputByteToRTAModule() refused, byte id {} is not below {}.",
                   static_cast<unsigned>(byteId), DEBUG_OUTPUT_BYTES);
        return -22;
    }
    uint8_t bytes[DEBUG_OUTPUT_BYTES] = {};
    state.output.ToArray(bytes, sizeof bytes, 0);
    bytes[byteId] = byteValue;
    GenericOutBoundStruct_t image;
    image.FromArray(bytes, sizeof bytes, 0);
    // These bytes hold fields the accumulator would overwrite on the next ordinary write, so the
    // whole image is taken into it to make the debug value last.
    if (byteId == 0 || (byteId >= GenericOutBoundStruct_t::INDEX_OF_FIRST_FAULT_BYTE &&
                        byteId <= GenericOutBoundStruct_t::INDEX_OF_LAST_FAULT_BYTE)) {
        persistantOutputAccumulator.CopyFrom(image);
    }
    return PublishImage(image);
}

int RtaInterface::WriteHeartBeatToRTAModule() {
    GenericOutBoundStruct_t image;
    image.CopyFrom(state.output);
    // Toggles the bit last reported, not the one last sent: as long as state.output does not
    // change, repeated calls publish the same value.
    image.ControlByte1.bit0 = image.ControlByte1.bit0 ? 0 : 1;
    const bool configured = GetIsEnabled();
    // Nothing here updates processEnabled, so the setting is sent again with every heartbeat until
    // the two agree. Its result is dropped; the caller gets that of the image write.
    if (processEnabled != configured) {
        WriteIsEnabledToRTAModule(configured);
    }
    return WriteOutputToRTAModule(image);
}

// Goes out as an event of its own and touches neither the image nor the accumulator.
int RtaInterface::WriteIsEnabledToRTAModule(bool isEnabled) {
    if (!IsClientConnected()) {
        KLOG_CRITICAL("RtaInterface -- WriteIsEnabledToRTAModule() failed, event client is not connected.");
        return -1;
    }
    Kelvane::ProcessSettings settings;
    settings.set_IsProcessEnabled(isEnabled);
    return eventClient->Publish("rta_module_process_settings", settings);
}
