/*
 * Checks how the machine's raw status codes, wire diameter and slot numbers become the values used
 * on the bus, and what comes out for input that matches nothing. Most tests write a reading
 * straight into the status held by the data object and then call a getter, which works from what
 * the status holds at that moment. The program list and the active slot come from a fake machine
 * instead, which the tests steer through a pointer of their own. The last tests cover the slot to
 * switch to, which depends on the request queue, and the capped list of state errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "FakeMachine.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"

namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineInfo;
using KelvaneApi::KelvaneMachineProgramList;
using KelvaneApi::KelvaneMachineStatus;

// The data object takes ownership of the fake machine, so the raw pointer is taken before the move
// and is valid only as long as `data` lives.
class ShimDataTest : public ::testing::Test {
  protected:
    ShimDataTest() {
        auto fake = std::make_unique<KelvaneTest::FakeMachine>();
        machine = fake.get();
        data = std::make_unique<ShimData>(std::move(fake));
    }

    void setWireCode(uint32_t code) {
        data->machineStatus.mCountArray[KelvaneMachineStatus::eCountWireType] = code;
    }
    void setDiameter(double inches) {
        data->machineStatus.mNumberArray[KelvaneMachineStatus::eNumberPresetWireSize] = inches;
    }
    // With this library text set, the wire size comes from the active program's entry and the
    // preset diameter is ignored.
    void useMetricLibrary() {
        std::strcpy(data->machineInfo.mTextArray[KelvaneMachineInfo::eTextDataStandardLibrary], "S295206-3");
    }

    KelvaneTest::FakeMachine* machine = nullptr;
    std::unique_ptr<ShimData> data;
};

TEST_F(ShimDataTest, FillerMetalCodesGiveAlloyAndWireType) {
    struct Case {
        uint32_t code;
        int alloy;
        int wireType;
    };
    // Alloy and wire type are matched separately: 12000 has wire type 1 but no alloy (0), while
    // 27600 has neither and gives 0 and -1. Neighbouring codes pin the edges of the ranges, such
    // as 1900, still type 0, against 1901, already type 6.
    const Case cases[] = {
        {50, 26, 0},     {100, 1, 0},     {1600, 3, 0},    {1899, 4, 0},   {1900, 0, 0},    {1901, 0, 6},
        {4000, 36, 6},   {6200, 15, 2},   {7000, 28, 2},   {8500, 0, 0},   {10430, 8, 1},   {10470, 10, 1},
        {10471, 27, 1},  {10715, 13, 1},  {10760, 14, 1},  {12000, 0, 1},  {21620, 7, 3},   {21700, 6, 3},
        {25500, 37, 13}, {26590, 38, 14}, {26591, 0, 5},   {26650, 40, 5}, {26700, 38, 14}, {27200, 22, 8},
        {27600, 0, -1},  {28100, 25, 3},  {29500, 39, 15}, {31100, 0, 11}, {40101, 0, 12},  {40102, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setWireCode(c.code);
        EXPECT_EQ(data->GetActiveWireAlloyKelvaneValue(), c.alloy);
        EXPECT_EQ(data->GetActiveWireTypeKelvaneValue(), c.wireType);
    }
}

TEST_F(ShimDataTest, GasCodesGiveTheBusGas) {
    struct Case {
        uint32_t code;
        int gas;
    };
    // A code that is not known gives -1 and is not rounded to a neighbour: 1011 lies between 1005
    // (gas 8) and 1020 (gas 7) and gets neither.
    const Case cases[] = {
        {120, 0},   {100, 1},    {110, 18},   {1120, 2},  {1090, 3},  {1070, 4},  {1050, 5},
        {1032, 6},  {1020, 7},   {1005, 8},   {2030, 10}, {2005, 11}, {3500, 13}, {3200, 15},
        {3100, 16}, {10400, 12}, {10200, 17}, {15000, 9}, {5, -1},    {1011, -1}, {20000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        data->machineStatus.mCountArray[KelvaneMachineStatus::eCountGasType] = c.code;
        EXPECT_EQ(data->GetActiveGasTypeKelvaneValue(), c.gas);
    }
}

TEST_F(ShimDataTest, DiameterLadderGivesTheWireSize) {
    struct Case {
        double inches;
        int size;
    };
    // Each edge belongs to the larger size: 0.0235, halfway between 0.023 and 0.024, gives
    // WireSize_024. The ladder ends at 0.171875, which is already undefined. NaN fails every
    // comparison, so it must fall through to undefined and not land on a step.
    const Case cases[] = {
        {0.0114, Kelvane::UndefinedSize},   {0.0115, Kelvane::WireSize_023},
        {0.023, Kelvane::WireSize_023},     {0.0235, Kelvane::WireSize_024},
        {0.030, Kelvane::WireSize_030},     {0.0315, Kelvane::WireSize_08mm},
        {0.035, Kelvane::WireSize_035},     {0.045, Kelvane::WireSize_045},
        {0.047, Kelvane::WireSize_3_64},    {0.0625, Kelvane::WireSize_1_16},
        {0.0628, Kelvane::WireSize_16mm},   {0.1, Kelvane::WireSize_25mm},
        {0.171874, Kelvane::WireSize_5_32}, {0.171875, Kelvane::UndefinedSize},
        {-1.0, Kelvane::UndefinedSize},     {std::nan(""), Kelvane::UndefinedSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inches);
        setDiameter(c.inches);
        EXPECT_EQ(data->GetActiveWireSizeKelvaneValue(), c.size);
    }
    EXPECT_EQ(machine->programListReads, 0) << "the program list is only for the metric library";
}

TEST_F(ShimDataTest, MetricLibraryTakesTheActiveProgramsSize) {
    useMetricLibrary();
    setDiameter(0.035);
    KelvaneMachineProgramList& programs = *machine->programList;
    // Program slots count from 1, so slot 2 reads entry 1. Its 1200 is in thousandths of a
    // millimetre: 1200 / 25400 is about 0.0472 inches, the 1.2 mm size. Slot 0 means no program,
    // slot 3 has an entry without a size, and slot 4 lies past the three entries.
    programs.mFieldEntryCount = 3;
    programs.mFieldArray[1][KelvaneMachineProgramList::eFieldWireSizeMetric].Field.ui16 = 1200;
    machine->Deliver(KelvaneMachine::eItemProgramList);

    struct Case {
        uint32_t programSlot;
        int size;
        double inches;
    };
    for (const Case& c :
         {Case{0, Kelvane::UndefinedSize, 0.0}, Case{2, Kelvane::WireSize_12mm, 1200 / 25400.0},
          Case{3, Kelvane::UndefinedSize, 0.0}, Case{4, Kelvane::UndefinedSize, 0.0}}) {
        SCOPED_TRACE(c.programSlot);
        data->machineStatus.mCountArray[KelvaneMachineStatus::eCountProductProgramSlot] = c.programSlot;
        EXPECT_EQ(data->GetActiveWireSizeKelvaneValue(), c.size);
        // The size getter also refreshes this field, so it is read afterwards. Slot 3 follows slot
        // 2 to show that a diameter found earlier is reset to 0, not kept.
        EXPECT_DOUBLE_EQ(data->mActiveWireDiameterInches, c.inches);
    }
}

TEST_F(ShimDataTest, WeightOfTheActiveWire) {
    setWireCode(200);
    setDiameter(0.035);
    EXPECT_DOUBLE_EQ(data->GetActiveWireWeight(), 12.0 / 3650);
    EXPECT_DOUBLE_EQ(data->mActiveWireDiameterInches, 0.035);

    setWireCode(28100);  // aluminium bronze has no column of its own
    // Without a table column the weight is computed as twelve inches of a cylinder: the radius is
    // half of 0.035, and the volume times 0.276 gives about 0.00319.
    EXPECT_DOUBLE_EQ(data->GetActiveWireWeight(), 12.0 * M_PI * 0.0175 * 0.0175 * 0.276);

    useMetricLibrary();  // no program slot: no diameter, no weight
    EXPECT_EQ(data->GetActiveWireWeight(), 0.0);
}

TEST_F(ShimDataTest, SlotMapsNeverFail) {
    EXPECT_EQ(data->slotIdToVirtualSlotMap.size(), 17u);
    EXPECT_EQ(data->virtualSlotToSlotIdMap.size(), 17u);
    struct Case {
        int slot;
        uint16_t virtualSlot;
    };
    // Slots 1 to 8 map to 0xFC01 up to 0xFC08 and slots 9 to 16 start again at 0xFC81, so the ends
    // of both runs are tried in both directions.
    for (const Case& c : {Case{0, 0xFFFF}, {1, 0xFC01}, {8, 0xFC08}, {9, 0xFC81}, {16, 0xFC88}}) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(data->GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(c.slot)), c.virtualSlot);
        EXPECT_EQ(data->GetSlotIdFromVirtualSlot(c.virtualSlot), c.slot);
    }
    // An unknown slot gives 0 and an unknown virtual slot gives ACTIVE; neither lookup throws.
    EXPECT_EQ(data->GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(17)), 0);
    EXPECT_EQ(data->GetSlotIdFromVirtualSlot(0x1234), ShimData::ACTIVE);
    EXPECT_EQ(data->GetSlotIdFromVirtualSlot(0xFF01), ShimData::ACTIVE);
    EXPECT_EQ(ShimData::GetPollSlotCount(16), 33u);
}

TEST_F(ShimDataTest, SlotToSwitchToAndActiveSlot) {
    machine->activeVirtualSlot = 0xFC83;
    // With nothing queued, the target is the slot the machine is already on.
    EXPECT_EQ(data->GetVirtualSlotToSwitchTo(), 0xFC83);
    EXPECT_TRUE(data->IsActiveSlotAdvanced());
    EXPECT_FALSE(data->IsActing());

    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_WELD_CONTROL;
    request.weldControlSlotToDownload.set_Id(5);
    data->requestQueue.SafelyPushBack(request);
    EXPECT_TRUE(data->IsActing());
    EXPECT_EQ(data->GetVirtualSlotToSwitchTo(), 0xFC05);
    // 0x10000 cut to 16 bits would be 0, which is a mapped slot and would give 0xFFFF; the result
    // 0 shows that the Id is checked at full width.
    data->requestQueue.Front().weldControlSlotToDownload.set_Id(0x10000);
    EXPECT_EQ(data->GetVirtualSlotToSwitchTo(), 0) << "an Id that is no slot gets no slot";

    machine->activeVirtualSlot = 0xFF01;
    EXPECT_FALSE(data->IsActiveSlotAdvanced());
    machine->activeVirtualSlot = 3;
    EXPECT_FALSE(data->IsActiveSlotAdvanced());
}

TEST_F(ShimDataTest, StartsEmptyAndKeepsTheNewestStateErrors) {
    EXPECT_EQ(data->memorySlotEntries.size(), 16u);
    EXPECT_TRUE(data->pollingIsActive);
    EXPECT_TRUE(data->stateErrors.empty());
    // Only the last 45 characters, the length of the expected ending, are compared, so the
    // directory in front may vary.
    EXPECT_EQ(data->JSON_FILE_PATH.substr(data->JSON_FILE_PATH.size() - 45),
              "/Kelvane/memorySlotModifiabilitySettings.json");
    EXPECT_FALSE(data->IsMetricModeActive());
    data->currentGlobalMemorySlotSettings.set_MetricUnits(ShimData::QUORVANTINE_METRIC_MODE_VALUE);
    EXPECT_TRUE(data->IsMetricModeActive());

    // Far more errors than the cap: the oldest are dropped, and 9936 to 9999 are the 64 that
    // remain.
    for (int i = 0; i < 10000; ++i) {
        data->AddStateError("Poll -- failed " + std::to_string(i));
    }
    ASSERT_EQ(data->stateErrors.size(), ShimData::MAX_STATE_ERRORS);
    EXPECT_EQ(data->stateErrors.front(), "Poll -- failed 9936");
    EXPECT_EQ(data->stateErrors.back(), "Poll -- failed 9999");
}

// A null machine is refused at construction, before any getter could use it.
TEST(ShimDataConstructionTest, NeedsAMachine) { EXPECT_THROW(ShimData(nullptr), std::invalid_argument); }

}  // namespace
