/*
 * Translates what the machine reports into Kelvane's own values and keeps the mapping between slot
 * ids and virtual slots. The wire and gas getters read codes from the stored machineStatus and
 * look them up in constant tables; a code with no row is logged and gives a fixed fallback value.
 * They use the status as it stands, so it must be refreshed beforehand. The wire size getter also
 * leaves the diameter in a member, which the wire weight calculation depends on.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/Wire.h"

using KelvaneApi::KelvaneMachineInfo;
using KelvaneApi::KelvaneMachineProgramList;
using KelvaneApi::KelvaneMachineStatus;

namespace {

// The machine's codes come in ranges; the first row that holds the code gives the value.
struct CodeRange {
    // Both bounds belong to the range, so a single code is written with low equal to high.
    uint32_t low;
    uint32_t high;
    int value;
};

// Scans in table order and stops at the first hit, so a narrow range must stand before a wider one
// that contains it. In kAlloys 6200 meets 6104-6399 and gives AlloyID_MCE70C, while 7000 falls
// through to 6000-7999 and gives AlloyID_MCxxC. Without a hit, value is left untouched, and the
// caller's initial value serves as the fallback.
template <size_t N>
bool lookUp(const CodeRange (&table)[N], uint32_t code, int& value) {
    for (const CodeRange& row : table) {
        if (code >= row.low && code <= row.high) {
            value = row.value;
            return true;
        }
    }
    return false;
}

// Filler-metal code to Kelvane::AlloyID_e.
constexpr CodeRange kAlloys[] = {
    {0, 99, Kelvane::AlloyID_SteelExx},        {100, 399, Kelvane::AlloyID_SteelE70},
    {400, 999, Kelvane::AlloyID_SteelE80},     {1000, 1600, Kelvane::AlloyID_SteelE100},
    {1601, 1899, Kelvane::AlloyID_SteelE120},  {3000, 5999, Kelvane::AlloyID_FluxCore},
    {6104, 6399, Kelvane::AlloyID_MCE70C},     {6000, 7999, Kelvane::AlloyID_MCxxC},
    {10420, 10439, Kelvane::AlloyID_SS308},    {10440, 10459, Kelvane::AlloyID_SS309},
    {10470, 10470, Kelvane::AlloyID_SS312},    {10480, 10499, Kelvane::AlloyID_SS316},
    {10720, 10729, Kelvane::AlloyID_SS410},    {10710, 10719, Kelvane::AlloyID_SS409},
    {10760, 10760, Kelvane::AlloyID_SS439},    {10400, 11999, Kelvane::AlloyID_Stainless3xx},
    {21000, 21599, Kelvane::AlloyID_Al4xxx},   {21620, 21620, Kelvane::AlloyID_Al5554},
    {21600, 22099, Kelvane::AlloyID_Al5xxx},   {27000, 27499, Kelvane::AlloyID_SiBronze},
    {28000, 28499, Kelvane::AlloyID_AlBronze}, {25000, 25999, Kelvane::AlloyID_Titanium},
    {26000, 26590, Kelvane::AlloyID_Nickel},   {26660, 26999, Kelvane::AlloyID_Nickel},
    {26649, 26659, Kelvane::AlloyID_Inconel},  {29000, 29999, Kelvane::AlloyID_Copper},
};

// Filler-metal code to Kelvane::WireType_e; 2 and 6 are the tubular wires.
constexpr CodeRange kWireTypes[] = {
    {0, 1900, Kelvane::WireType_Steel},
    {1901, 5999, 6},
    {6000, 7999, 2},
    {8000, 9999, Kelvane::WireType_Steel},
    {10000, 19999, Kelvane::WireType_Stainless},
    {20000, 24999, Kelvane::WireType_Aluminum},
    {25000, 25999, Kelvane::WireType_Ti},
    {26000, 26590, Kelvane::WireType_Ni},
    {26591, 26659, Kelvane::WireType_Inconel},
    {26660, 26999, Kelvane::WireType_Ni},
    {27000, 27499, Kelvane::WireType_SiliconBronze},
    {28000, 28499, Kelvane::WireType_Aluminum},
    {29000, 29999, Kelvane::WireType_Cu},
    {31100, 40100, Kelvane::WireType_EXX10},
    {40101, 40101, Kelvane::WireType_EXX18},
};

// Shielding-gas code to Kelvane::_GasID_e.
constexpr CodeRange kGases[] = {
    {120, 120, Kelvane::GasID_CO2},        {100, 100, Kelvane::GasID_Argon},
    {110, 110, Kelvane::GasID_NA},         {1110, 1155, Kelvane::GasID_C25},
    {1085, 1105, Kelvane::GasID_C20},      {1060, 1080, Kelvane::GasID_C15},
    {1040, 1055, Kelvane::GasID_C10},      {1030, 1035, Kelvane::GasID_C08},
    {1015, 1025, Kelvane::GasID_C05},      {1000, 1010, Kelvane::GasID_C02},
    {2015, 2045, Kelvane::GasID_O05},      {2000, 2010, Kelvane::GasID_O02},
    {3360, 3999, Kelvane::GasID_H75},      {3185, 3355, Kelvane::GasID_H50},
    {3045, 3180, Kelvane::GasID_H25},      {10400, 10400, Kelvane::GasID_H90_C2_5},
    {10200, 10200, Kelvane::GasID_H18_C1}, {10000, 19999, Kelvane::GasID_TriMix},
};

// Wire diameter in inches: the first limit the diameter is below gives the size.
struct SizeStep {
    // An exclusive upper limit in inches; a diameter equal to it belongs to the next row.
    double below;
    Kelvane::WireSize_e size;
};
// Without this lower bound a diameter of 0 would match the first row and pass for WireSize_023.
constexpr double kSmallestWire = 0.0115;
// The limits must stay in ascending order, as the first one above the diameter wins. 0.035 is not
// below 0.033248 but is below 0.0352165, which gives WireSize_035. From 0.171875 upwards no row
// matches.
constexpr SizeStep kWireSizes[] = {
    {0.0235, Kelvane::WireSize_023},     {0.027, Kelvane::WireSize_024},
    {0.030748, Kelvane::WireSize_030},   {0.033248, Kelvane::WireSize_08mm},
    {0.0352165, Kelvane::WireSize_035},  {0.0374016, Kelvane::WireSize_09mm},
    {0.039685, Kelvane::WireSize_10mm},  {0.0425, Kelvane::WireSize_040},
    {0.0459375, Kelvane::WireSize_045},  {0.0470595, Kelvane::WireSize_3_64},
    {0.049622, Kelvane::WireSize_12mm},  {0.0535591, Kelvane::WireSize_052},
    {0.0585591, Kelvane::WireSize_14mm}, {0.06225, Kelvane::WireSize_062},
    {0.0627461, Kelvane::WireSize_1_16}, {0.0629961, Kelvane::WireSize_16mm},
    {0.0669331, Kelvane::WireSize_063},  {0.0744956, Kelvane::WireSize_18mm},
    {0.0784326, Kelvane::WireSize_5_64}, {0.0862451, Kelvane::WireSize_20mm},
    {0.0960876, Kelvane::WireSize_3_32}, {0.1039001, Kelvane::WireSize_25mm},
    {0.1137426, Kelvane::WireSize_7_64}, {0.1215551, Kelvane::WireSize_30mm},
    {0.140625, Kelvane::WireSize_1_8},   {0.171875, Kelvane::WireSize_5_32},
};

// The standard library whose programs carry their wire size in micrometres.
constexpr const char* kMetricLibraryPartNumber = "295206";

// The one source for both lookup directions; the constructor derives the reverse map from it, so a
// slot is added here alone. It is filled during static initialization, so a ShimData must not be
// constructed by a static object of another source file that may be initialized earlier.
const std::map<ShimData::SlotId, uint16_t> kSlotTable = {
    {ShimData::ACTIVE, KelvaneApi::eSlotActive},
    {ShimData::LEFT_1, KelvaneApi::eSlotAdvancedLeft1},
    {ShimData::LEFT_2, KelvaneApi::eSlotAdvancedLeft2},
    {ShimData::LEFT_3, KelvaneApi::eSlotAdvancedLeft3},
    {ShimData::LEFT_4, KelvaneApi::eSlotAdvancedLeft4},
    {ShimData::LEFT_5, KelvaneApi::eSlotAdvancedLeft5},
    {ShimData::LEFT_6, KelvaneApi::eSlotAdvancedLeft6},
    {ShimData::LEFT_7, KelvaneApi::eSlotAdvancedLeft7},
    {ShimData::LEFT_8, KelvaneApi::eSlotAdvancedLeft8},
    {ShimData::RIGHT_1, KelvaneApi::eSlotAdvancedRight1},
    {ShimData::RIGHT_2, KelvaneApi::eSlotAdvancedRight2},
    {ShimData::RIGHT_3, KelvaneApi::eSlotAdvancedRight3},
    {ShimData::RIGHT_4, KelvaneApi::eSlotAdvancedRight4},
    {ShimData::RIGHT_5, KelvaneApi::eSlotAdvancedRight5},
    {ShimData::RIGHT_6, KelvaneApi::eSlotAdvancedRight6},
    {ShimData::RIGHT_7, KelvaneApi::eSlotAdvancedRight7},
    {ShimData::RIGHT_8, KelvaneApi::eSlotAdvancedRight8},
};

std::map<uint16_t, ShimData::SlotId> reversed(const std::map<ShimData::SlotId, uint16_t>& table) {
    std::map<uint16_t, ShimData::SlotId> result;
    for (const auto& row : table) {
        // emplace keeps the existing entry, so if two ids shared a virtual slot, the lower id
        // would win.
        result.emplace(row.second, row.first);
    }
    return result;
}

}  // namespace

ShimData::ShimData(std::unique_ptr<KelvaneApi::MachinePort> machine, KelvaneApi::ModuleClock& moduleClock)
    : JSON_FILE_PATH(Kelvane::systemPath("/Kelvane/memorySlotModifiabilitySettings.json")),
      slotIdToVirtualSlotMap(kSlotTable),
      virtualSlotToSlotIdMap(reversed(kSlotTable)),
      memorySlotEntries(NUMBER_OF_MEMORY_SLOTS_DUAL),
      updateScreen(moduleClock),
      kmt(std::move(machine)),
      clock(moduleClock) {
    // Tests the member, since the parameter was emptied by the move. Throwing here means the other
    // methods can use kmt without a null check.
    if (!kmt) {
        throw std::invalid_argument("ShimData needs a machine");
    }
}

bool ShimData::IsMetricModeActive() {
    // Goes by the stored global settings and does not ask the machine.
    return currentGlobalMemorySlotSettings.get_MetricUnits() == QUORVANTINE_METRIC_MODE_VALUE;
}

uint16_t ShimData::GetVirtualSlotFromSlotId(SlotId slot) const {
    const auto found = slotIdToVirtualSlotMap.find(slot);
    // 0 stands for an id that has no row in the table.
    return found == slotIdToVirtualSlotMap.end() ? 0 : found->second;
}

ShimData::SlotId ShimData::GetSlotIdFromVirtualSlot(uint16_t virtualSlot) const {
    const auto found = virtualSlotToSlotIdMap.find(virtualSlot);
    // An unknown virtual slot is reported as ACTIVE, the same answer the table gives for
    // eSlotActive.
    return found == virtualSlotToSlotIdMap.end() ? ACTIVE : found->second;
}

// A weld-control download at the head of the queue names the slot to go to. With any other request
// in front, or an empty queue, the answer is the slot already active, so no change is asked for.
uint16_t ShimData::GetVirtualSlotToSwitchTo() {
    if (requestQueue.GetFrontRequestCode() == ShimActionRequest::DOWNLOAD_WELD_CONTROL) {
        // Front needs a queue that is not empty; the code compared above proves that, as an empty
        // queue gives NONE.
        const uint32_t id = requestQueue.Front().weldControlSlotToDownload.get_Id();
        // The id comes from the request as a plain number, so it is bounded before the cast to
        // SlotId. A larger one gives 0, as an id without a row does.
        return id <= RIGHT_8 ? GetVirtualSlotFromSlotId(static_cast<SlotId>(id)) : 0;
    }
    return kmt->GetActiveVirtualSlot();
}

bool ShimData::IsActiveSlotAdvanced() const {
    // Any virtual slot in the table counts, eSlotActive included.
    return virtualSlotToSlotIdMap.count(kmt->GetActiveVirtualSlot()) != 0;
}

int ShimData::GetActiveWireAlloyKelvaneValue() {
    const uint32_t code = machineStatus.mCountArray[KelvaneMachineStatus::eCountWireType];
    // This value is returned when no range holds the code, for example 28700, which lies between
    // the aluminium bronze and copper rows.
    int alloy = Kelvane::AlloyID_Zero_is_Unused;
    if (!lookUp(kAlloys, code, alloy)) {
        KLOG_ERROR("AlloyId is undefined: {}, Api value: {}. Check QV.logs for similar entries.", alloy,
                   code);
    }
    return alloy;
}

// Reads the same filler-metal code as the alloy getter but against its own table, so one code
// gives both answers: 6200 is AlloyID_MCE70C there and type 2 here. An unknown code gives -1.
int ShimData::GetActiveWireTypeKelvaneValue() {
    const uint32_t code = machineStatus.mCountArray[KelvaneMachineStatus::eCountWireType];
    int type = -1;
    if (!lookUp(kWireTypes, code, type)) {
        KLOG_ERROR("WireType is undefined: {}, Api value: {}. Check QV.logs for similar entries.", type,
                   code);
    }
    return type;
}

int ShimData::GetActiveGasTypeKelvaneValue() {
    const uint32_t code = machineStatus.mCountArray[KelvaneMachineStatus::eCountGasType];
    // Stays -1 for codes in the gaps between ranges, such as 1012, which lies between 1000-1010
    // and 1015-1025.
    int gas = -1;
    if (!lookUp(kGases, code, gas)) {
        KLOG_ERROR("GasType is undefined: {}, Api value: {}. Check QV.logs for similar entries.", gas, code);
    }
    return gas;
}

Kelvane::WireSize_e ShimData::GetActiveWireSizeKelvaneValue() {
    // Kept in a member and not a local, because GetActiveWireWeight needs the exact diameter
    // besides the size class returned here.
    mActiveWireDiameterInches = machineStatus.mNumberArray[KelvaneMachineStatus::eNumberPresetWireSize];

    const char* library = machineInfo.mTextArray[KelvaneMachineInfo::eTextDataStandardLibrary];
    // strnlen stops at the array's size, so a text that fills the array without a terminator is
    // not read past its end.
    const std::string libraryText(library, strnlen(library, KelvaneMachineInfo::kTextSize));
    if (libraryText.find(kMetricLibraryPartNumber) != std::string::npos) {
        // The metric library's status reports no usable diameter: take the active program's.
        kmt->GetProgramList(machineProgramList);
        const uint32_t slot = machineStatus.mCountArray[KelvaneMachineStatus::eCountProductProgramSlot];
        // The reported count is capped at the array's capacity, so it cannot lead the index below
        // out of bounds.
        const size_t programs =
            std::min(machineProgramList.mFieldEntryCount, KelvaneMachineProgramList::kEntries);
        // Both stay 0 if the slot is out of range; the diameter then becomes 0 and the method ends
        // with UndefinedSize.
        unsigned metric = 0;
        unsigned english = 0;
        // Slots count from 1 and the array from 0, hence slot - 1 below. Slot 0 has to be
        // excluded, as the unsigned subtraction would wrap.
        if (slot >= 1 && slot <= programs) {
            metric = machineProgramList.mFieldArray[slot - 1][KelvaneMachineProgramList::eFieldWireSizeMetric]
                         .Field.ui16;
            // Read for the log line alone; the size is worked out from the metric field.
            english =
                machineProgramList.mFieldArray[slot - 1][KelvaneMachineProgramList::eFieldWireSizeEnglish]
                    .Field.ui16;
        }
        // An inch is 25400 micrometres: 1200 gives 0.047244, which is above the 0.0470595 limit
        // and below 0.049622, so WireSize_12mm.
        mActiveWireDiameterInches = metric / 25400.0;
        KLOG_INFO("Using metric field for wire size since EU library is loaded");
        char line[160];
        std::snprintf(line, sizeof(line),
                      "Active Slot: %u, WireSize(um):%u, WireSize(in)%u, WireSizeCalc(in)%f\r\n", slot,
                      metric, english, mActiveWireDiameterInches);
        KLOG_INFO("{}", line);
    }

    const double diameter = mActiveWireDiameterInches;
    if (diameter >= kSmallestWire) {
        for (const SizeStep& step : kWireSizes) {
            if (diameter < step.below) {
                return step.size;
            }
        }
    }
    KLOG_ERROR("WireSize is undefined: {}, Api value: {}.", static_cast<int>(Kelvane::UndefinedSize),
               diameter);
    return Kelvane::UndefinedSize;
}

double ShimData::GetActiveWireWeight() {
    // Static, so it is built at the first call and reused.
    static const Kelvane::Wire wire;
    const int alloy = GetActiveWireAlloyKelvaneValue();
    // Must run before the weight is looked up, because it refreshes mActiveWireDiameterInches.
    // Calling it inside the argument list would not do, as C++ leaves the order in which arguments
    // are evaluated open. An undefined alloy or size is passed on unchanged.
    const Kelvane::WireSize_e size = GetActiveWireSizeKelvaneValue();
    return wire.GetWireWeight_lbsPerFoot(static_cast<Kelvane::AlloyID_e>(alloy), mActiveWireDiameterInches,
                                         size);
}

// Appends first and then trims from the front, so the newest text is kept and the oldest ones go.
void ShimData::AddStateError(const std::string& text) {
    stateErrors.push_back(text);
    while (stateErrors.size() > MAX_STATE_ERRORS) {
        stateErrors.pop_front();
    }
}
