/*
 * Runs complete slot actions from idle and checks three things: the states visited, the slot lists
 * requested from the machine and the messages published from its answers. Each test queues a
 * request, prepares the result list and lets the rig step until the action ends in idle or in the
 * error state. The tests cover retrieving, polling, and the weld control, fleet and global
 * downloads, along with refused and failed machine actions. In a requested list, fields that are
 * merely read carry a special unit and a zero value, so the tests can tell them from fields that
 * are written.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimSlotActionStates.h"
#include "ShimStateRig.h"

namespace {

using KelvaneApi::KelvaneMachineProgramList;
using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneTest::ShimStateRig;
using Path = std::vector<std::string>;

// The position in this list plus one is the slot id: 0xFC01 is slot 1, 0xFC08 slot 8, 0xFC81 slot
// 9 and 0xFC88 slot 16.
const std::vector<uint16_t> kAllSlots = {0xFC01, 0xFC02, 0xFC03, 0xFC04, 0xFC05, 0xFC06, 0xFC07, 0xFC08,
                                         0xFC81, 0xFC82, 0xFC83, 0xFC84, 0xFC85, 0xFC86, 0xFC87, 0xFC88};

struct Field {
    uint16_t token, unit, value;
};

std::vector<Field> fieldsOf(const KelvaneMachineSlot& slot) {
    std::vector<Field> fields;
    for (const auto& f : slot.mFieldVector) {
        fields.push_back({f.Token, f.Unit, f.Value});
        // The default value is checked here, for each field of each slot that passes through,
        // because Field does not carry it on.
        EXPECT_EQ(f.DefaultValue, 0);
    }
    return fields;
}

// The field with this token; fails the test when the slot has none.
Field field(const KelvaneMachineSlot& slot, uint16_t token) {
    for (const auto& f : slot.mFieldVector) {
        if (f.Token == token) {
            return {f.Token, f.Unit, f.Value};
        }
    }
    // The failure is recorded without ending the test, and the zero field returned next does not
    // count as read-only either, as its unit is not 1023.
    ADD_FAILURE() << "no token " << token;
    return {0, 0, 0};
}

// Both parts matter: a written field may well have the value 0, so the unit is what separates the
// two.
bool readOnly(const Field& f) { return f.unit == 1023 && f.value == 0; }

// Polling is off so that idle queues nothing itself, and the recorded paths and slot lists belong
// to the test's own request.
class ShimSlotActionStatesTest : public ::testing::Test {
  protected:
    ShimSlotActionStatesTest() {
        rig.makeReady();
        rig.setLifeResetCounter(0);
        rig.data->pollingIsActive = false;
    }

    ShimStateRig rig;
};

TEST_F(ShimSlotActionStatesTest, ARetrieveOfAllSlotsReadsThemAndReportsEach) {
    // Slot 9 (RIGHT_1) may not be changed by the user.
    ASSERT_TRUE(Kelvane::test::writeFile(
        rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"),
        R"({"memorySlotModifiableSettings": [true, true, true, true, true, true, true, true, false]})"));
    // The rig was already set up by the fixture, so the data is initialized again to pick up the
    // file just written. The file lists nine values; the slots after them remain modifiable, as
    // the check of bit 0x04 below shows.
    ASSERT_TRUE(rig.idle.InitializeData(&rig.publisher));
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, kAllSlots);
    rig.scriptReadBack(kAllSlots);

    ASSERT_EQ(rig.runAction(), &rig.idle);
    EXPECT_EQ(rig.path(),
              (Path{"idle", "waiting for weld end", "waiting for none", "retrieve memory slots",
                    "waiting for data", "restore trigger disables", "parse and publish data", "idle"}));

    ASSERT_EQ(rig.machine->slotListRequests.size(), 1u);
    const auto& list = rig.machine->slotListRequests[0].mSlotVector;
    ASSERT_EQ(list.size(), 32u);
    // Sixteen slots times two field sets make 32 entries. Entries 0 to 15 are the first set with
    // 63 fields, 16 to 31 the second with 26, so i % 16 finds the slot in both halves: entry 16 is
    // 0xFC01 again.
    for (size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].mVirtualSlot, kAllSlots[i % 16]);
        EXPECT_EQ(list[i].mFieldVector.size(), i < 16 ? 63u : 26u);
        for (const Field& f : fieldsOf(list[i])) {
            EXPECT_TRUE(readOnly(f));
        }
        EXPECT_EQ(list[i].mFieldVector[0].Token, 1122);
    }
    EXPECT_EQ(list[0].mFieldVector[62].Token, 1590);
    EXPECT_EQ(list[16].mFieldVector[25].Token, 1716);

    const auto reports = rig.publisher.on("memory_slot_settings_report");
    ASSERT_EQ(reports.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        auto& report = reports[i].as<Kelvane::MemorySlotSettingsReport>();
        EXPECT_EQ(report.get_SlotId(), i + 1);
        // Bit 0x01 marks the right-hand slots, 9 to 16, and bit 0x04 the slots the user may
        // modify, which leaves out slot 9 at index 8.
        EXPECT_EQ((report.get_ControlByte() & 0x01) != 0, i >= 8);
        EXPECT_EQ((report.get_ControlByte() & 0x04) != 0, i != 8);
        EXPECT_EQ(report.get_IsActive(), i == 0);
    }
    EXPECT_TRUE(rig.data->requestQueue.IsEmpty());
}

// The empty request is not refused at the start; it travels through the whole action and fails
// when the result is parsed.
TEST_F(ShimSlotActionStatesTest, ARetrieveWithoutSlotsEndsInTheErrorState) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS);
    rig.scriptReadBack({});
    EXPECT_EQ(rig.runAction(), &rig.error);
    EXPECT_TRUE(
        rig.hasError("ShimParseAndPublishDataResultState::ParseRetrievedData() -- slot entries vector is "
                     "empty."));
    EXPECT_TRUE(rig.data->memorySlotEntries.empty());
    EXPECT_TRUE(rig.publisher.messages.empty());
    // The error state's single pass also discards the failed request. If it stayed queued, idle
    // would start the same action again.
    rig.step();
    EXPECT_EQ(rig.current, &rig.idle);
    EXPECT_TRUE(rig.data->requestQueue.IsEmpty());
}

// One slot gives two entries, and a poll appends the global slot 0xFF01 as a third. All seven of
// its fields are requested read-only, so polling changes no setting.
TEST_F(ShimSlotActionStatesTest, APollOfTheActiveSlotReadsItAndTheGlobalSettings) {
    rig.queue(ShimActionRequest::POLL, {0xFFFF});
    rig.scriptReadBack({0xFC01}, ShimStateRig::imperialGlobals());
    ASSERT_EQ(rig.runAction(), &rig.idle);
    const auto& list = rig.machine->slotListRequests.at(0).mSlotVector;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].mFieldVector.size(), 63u);
    EXPECT_EQ(list[1].mFieldVector.size(), 26u);
    EXPECT_EQ(list[2].mVirtualSlot, 0xFF01);
    const std::vector<uint16_t> globalTokens = {1679, 1705, 1711, 2403, 1656, 2365, 2421};
    ASSERT_EQ(list[2].mFieldVector.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(list[2].mFieldVector[i].Token, globalTokens[i]);
        EXPECT_TRUE(readOnly(fieldsOf(list[2])[i]));
    }
}

// Slot 3 is not the active one, so the action switches to it first and waits for that before it
// sends the slot list.
TEST_F(ShimSlotActionStatesTest, AWeldControlDownloadSwitchesTheSlotAndWritesOnlyTheFlaggedValue) {
    rig.data->currentGlobalMemorySlotSettings.set_MetricUnits(2);
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_WELD_CONTROL;
    request.weldControlSlotToDownload.set_Id(3);
    request.weldControlSlotToDownload.set_ShouldSetVoltage(true);
    request.weldControlSlotToDownload.set_Voltage(250);
    // The arc length is given without its ShouldSet flag, so 77 must not reach the machine: its
    // field goes out read-only.
    request.weldControlSlotToDownload.set_ArcLength(77);
    rig.data->requestQueue.SafelyPushBack(request);
    KelvaneMachineSlot readBack = KelvaneTest::resultSlot(0xFC03, {51, 250, 1000, 12}, 5);
    rig.machine->resultSlots.mSlotVector = {readBack};

    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    EXPECT_EQ(rig.path(), (Path{"idle", "waiting for weld end", "waiting for none", "set active slot",
                                "waiting for done", "download weld control", "waiting for data",
                                "restore trigger disables", "parse and publish data", "idle"}));
    ASSERT_EQ(rig.machine->activeSlotRequests.size(), 1u);
    EXPECT_EQ(rig.machine->activeSlotRequests[0].first, 0xFC03u);
    ASSERT_EQ(rig.machine->slotListRequests.size(), 1u);
    const auto& list = rig.machine->slotListRequests[0].mSlotVector;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].mVirtualSlot, 0xFC03);
    const auto fields = fieldsOf(list[0]);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].token, 1122);
    EXPECT_TRUE(readOnly(fields[0]));
    EXPECT_EQ(fields[1].token, 1575);
    EXPECT_TRUE(readOnly(fields[1]));
    EXPECT_EQ(fields[2].token, 1542);
    EXPECT_EQ(fields[2].unit, 533);
    EXPECT_EQ(fields[2].value, 250);
    EXPECT_EQ(fields[3].token, 1566);
    EXPECT_TRUE(readOnly(fields[3]));
    EXPECT_EQ(fields[4].token, 1649);
    EXPECT_TRUE(readOnly(fields[4]));

    const auto replies = rig.publisher.on("memory_slot_settings_weld_control_reply");
    ASSERT_EQ(replies.size(), 1u);
    auto& reply = replies[0].as<Kelvane::WeldControlDownloadReport>();
    EXPECT_EQ(reply.get_Id(), 3u);
    // The reply is built from what the machine read back, not from the request, hence 51 and not
    // 77.
    EXPECT_EQ(reply.get_ArcLength(), 51u);
    EXPECT_EQ(reply.get_Voltage(), 250u);
    // Units are metric in this test, so the 1000 read back becomes 1000 / 2.54 = 393.7, rounded to
    // 394.
    EXPECT_EQ(reply.get_WireFeedSpeed(), 394u);
    EXPECT_EQ(reply.get_ArcControl(), 12u);
}

// With no value flagged there is nothing to write or read, so the download and the wait for data
// drop out of the path. The reply then carries the slot id with zeros, not the unflagged 250.
TEST_F(ShimSlotActionStatesTest, AWeldControlDownloadWithoutValuesOnlySwitchesTheSlot) {
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_WELD_CONTROL;
    request.weldControlSlotToDownload.set_Id(4);
    request.weldControlSlotToDownload.set_Voltage(250);
    rig.data->requestQueue.SafelyPushBack(request);
    // The limit of ten passes turns a state machine that gets stuck into a failed assertion
    // instead of an endless loop.
    for (int pass = 0; pass < 10 && rig.current != &rig.waitForDone; ++pass) {
        rig.step();
    }
    ASSERT_EQ(rig.current, &rig.waitForDone);
    rig.machine->activeVirtualSlot = 0xFC04;

    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    EXPECT_EQ(rig.path(),
              (Path{"idle", "waiting for weld end", "waiting for none", "set active slot", "waiting for done",
                    "restore trigger disables", "parse and publish data", "idle"}));
    EXPECT_TRUE(rig.machine->slotListRequests.empty());
    const auto replies = rig.publisher.on("memory_slot_settings_weld_control_reply");
    ASSERT_EQ(replies.size(), 1u);
    auto& reply = replies[0].as<Kelvane::WeldControlDownloadReport>();
    EXPECT_EQ(reply.get_Id(), 4u);
    EXPECT_EQ(reply.get_Voltage(), 0u);
    EXPECT_EQ(reply.get_ArcLength(), 0u);
    EXPECT_EQ(reply.get_WireFeedSpeed(), 0u);
    EXPECT_EQ(reply.get_ArcControl(), 0u);
}

// Slot 1 is already active, so neither the switch nor the wait for it appears in the path.
TEST_F(ShimSlotActionStatesTest, AWeldControlDownloadForTheActiveSlotSkipsTheSwitch) {
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_WELD_CONTROL;
    request.weldControlSlotToDownload.set_Id(1);
    request.weldControlSlotToDownload.set_ShouldSetArcControl(true);
    // The flag is set, so the download still takes place, but 0xFFFFFFFF cut to 16 bits is 0xFFFF,
    // which stands for no value.
    request.weldControlSlotToDownload.set_ArcControl(0xFFFFFFFF);
    rig.data->requestQueue.SafelyPushBack(request);
    rig.machine->resultSlots.mSlotVector = {KelvaneTest::resultSlot(0xFC01, {1, 2, 3, 4}, 5)};
    ASSERT_EQ(rig.runAction(), &rig.idle);
    EXPECT_EQ(rig.path(),
              (Path{"idle", "waiting for weld end", "waiting for none", "download weld control",
                    "waiting for data", "restore trigger disables", "parse and publish data", "idle"}));
    EXPECT_TRUE(rig.machine->activeSlotRequests.empty());
    // -1 on the bus is all ones in the low 16 bits: read only.
    EXPECT_TRUE(readOnly(fieldsOf(rig.machine->slotListRequests.at(0).mSlotVector.at(0))[4]));
}

TEST_F(ShimSlotActionStatesTest, TheWeldControlDownloadFirstReleasesTheSwitchsResult) {
    rig.queue(ShimActionRequest::DOWNLOAD_WELD_CONTROL);
    rig.data->requestQueue.Front().weldControlSlotToDownload.set_ShouldSetVoltage(true);
    // The rig must not supply results by itself here, because the test decides what the machine
    // answers in which order.
    rig.scriptResults = false;
    rig.enter(&rig.downloadWeldControl);
    // The first answer is the finished switch that still occupies the result, the second says that
    // it is gone. A slot list sent before the release could be confused with the old result.
    rig.machine->results = {{KelvaneApi::eActionResultDone, 4, 0}, {KelvaneApi::eActionResultNone, 0, 0}};
    rig.step();
    EXPECT_EQ(rig.current, &rig.downloadWeldControl);
    ASSERT_GE(rig.machine->resultQueries.size(), 2u);
    EXPECT_TRUE(rig.machine->resultQueries.back().release);
    EXPECT_TRUE(rig.machine->slotListRequests.empty());
    // With the result released, this pass sends the list, and it does so exactly once.
    rig.step();
    EXPECT_EQ(rig.current, &rig.waitForData);
    EXPECT_EQ(rig.machine->slotListRequests.size(), 1u);
}

// Adds a program library with a single entry, so a part number can be tested both as known (5001)
// and as unknown (9999).
class ShimFleetManagementTest : public ShimSlotActionStatesTest {
  protected:
    ShimFleetManagementTest() {
        // One program in the library: part number 5001, a process of group 4361.
        KelvaneMachineProgramList& programs = *rig.machine->programList;
        programs.mFieldEntryCount = 1;
        programs.mInformationArray[0].PartNumber = 5001;
        programs.mFieldArray[0][KelvaneMachineProgramList::eFieldGroupID].Field.ui16 = 4361;
        // The list is filled in place, so it has to be delivered afterwards for the states to see
        // it.
        rig.machine->Deliver(KelvaneApi::KelvaneMachine::eItemProgramList);
    }

    static Kelvane::FleetManagementDownloadRequest slot(uint32_t id, uint32_t partNumber,
                                                        uint32_t controlByte) {
        Kelvane::FleetManagementDownloadRequest r;
        r.set_Id(id);
        r.set_programPartNumber(partNumber);
        r.set_ControlByte(controlByte);
        r.set_presetVoltage(245);
        // All ones means that no value is given; the test expects this field to be requested
        // read-only.
        r.set_presetCurrent(0xFFFFFFFF);
        r.set_triggerSelectMemory(49158);
        return r;
    }
};

TEST_F(ShimFleetManagementTest, WritesEnablesAndFleetSlotsThenReadsThemBack) {
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT;
    // 0xFC83 is the third right-hand slot, so its id is 8 + 3 = 11 and its index in the modifiable
    // settings 10. Virtual slots and download entries must be in the same order.
    request.virtualSlots = {0xFC02, 0xFC83};
    request.fleetManagementSlotsToDownload = {slot(2, 5001, 0x30 | 0x04 | 0x02 | 0x40 | 0x08),
                                              slot(11, 9999, 0x20)};
    rig.data->requestQueue.SafelyPushBack(request);
    // The read-back follows the four written slots in the result list.
    rig.scriptReadBack(request.virtualSlots);
    auto& results = rig.machine->resultSlots.mSlotVector;
    // Two slots are written in two parts each, which makes four entries ahead of the read-back.
    // Empty slots stand in for them, so the first read-back entry lands at index 4.
    results.insert(results.begin(), 4, KelvaneMachineSlot());

    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    const auto& list = rig.machine->slotListRequests.at(0).mSlotVector;
    ASSERT_EQ(list.size(), 8u);
    const std::vector<uint16_t> slots = {0xFC02, 0xFC83};
    // The list has four parts with one entry per slot: two written parts of 14 and 58 fields, then
    // the two read sets of 63 and 26. i % 2 therefore picks the slot in each part.
    const size_t sizes[] = {14, 14, 58, 58, 63, 63, 26, 26};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(list[i].mVirtualSlot, slots[i % 2]) << i;
        EXPECT_EQ(list[i].mFieldVector.size(), sizes[i]) << i;
    }
    const auto& known = list[0];
    EXPECT_EQ(field(known, 1537).value, 4645);
    EXPECT_EQ(field(known, 1537).unit, 513);
    EXPECT_EQ(field(known, 1060).value, 1);
    EXPECT_EQ(field(known, 1060).unit, 512);
    // This value follows bit 0x40 of the control byte: 49235 for the first slot, which has it, and
    // 49157 for the second, which does not.
    EXPECT_EQ(field(known, 1657).value, 49235);
    EXPECT_EQ(field(known, 1584).value, 1);
    EXPECT_EQ(field(known, 1873).value, 0);
    EXPECT_EQ(field(known, 1872).value, 5001);
    const auto& unknown = list[1];
    // Part number 9999 is not in the library, so there is no program to take these values from and
    // the fields are just read.
    EXPECT_TRUE(readOnly(field(unknown, 1537)));
    EXPECT_TRUE(readOnly(field(unknown, 1060)));
    EXPECT_EQ(field(unknown, 1657).value, 49157);
    EXPECT_EQ(field(unknown, 1584).value, 0);

    const auto& fleet = list[2];
    // The first control byte has both 0x10 and 0x20 set and gets the trigger value 49178. The
    // second has 0x20 alone and gets the switch value 49179.
    EXPECT_EQ(field(fleet, 1617).value, 49178);  // trigger wins over the switch
    EXPECT_EQ(field(fleet, 1617).unit, 513);
    EXPECT_EQ(field(fleet, 1716).value, 49157);  // selectable
    EXPECT_EQ(field(fleet, 1542).value, 245);
    EXPECT_EQ(field(fleet, 1542).unit, 533);
    EXPECT_TRUE(readOnly(field(fleet, 1539)));  // -1 reads only
    EXPECT_EQ(field(fleet, 1702).value, 1);
    EXPECT_EQ(field(list[3], 1617).value, 49179);
    EXPECT_EQ(field(list[3], 1716).value, 49158);
    // The last eleven of the 58 rows are never written for this slot.
    for (size_t row = 47; row < 58; ++row) {
        EXPECT_TRUE(readOnly(fieldsOf(fleet)[row])) << row;
    }

    // The file follows the modifiable bit of each slot.
    EXPECT_TRUE(rig.data->memorySlotModifiableSettings[1]);
    EXPECT_FALSE(rig.data->memorySlotModifiableSettings[10]);
    const std::string file =
        Kelvane::test::readFile(rig.root.file("/Kelvane/memorySlotModifiabilitySettings.json"));
    // The parsed tree belongs to the test and is freed as a whole by cJSON_Delete(); array merely
    // points into it. If the file were missing or malformed, cJSON would return null and the
    // checks below would fail without a crash.
    cJSON* json = cJSON_Parse(file.c_str());
    cJSON* array = cJSON_GetObjectItemCaseSensitive(json, "memorySlotModifiableSettings");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetArrayItem(array, 1)));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetArrayItem(array, 10)));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetArrayItem(array, 0)));
    cJSON_Delete(json);
    EXPECT_EQ(rig.publisher.on("memory_slot_settings_report").size(), 2u);
}

TEST_F(ShimFleetManagementTest, AnUnwritableFileSendsTheDownloadToTheErrorState) {
    // Removing the directory takes away the place where the file would be written. std::remove()
    // does this only for an empty directory, so nothing may have been saved there before.
    std::remove(rig.root.file("/Kelvane").c_str());
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT;
    request.virtualSlots = {0xFC02};
    request.fleetManagementSlotsToDownload = {slot(2, 5001, 0)};
    rig.data->requestQueue.SafelyPushBack(request);
    rig.scriptReadBack(request.virtualSlots);
    EXPECT_EQ(rig.runAction(), &rig.error);
    // The machine has already received its list when saving fails, so the error state does not
    // mean that the download was held back.
    EXPECT_EQ(rig.machine->slotListRequests.size(), 1u);
    EXPECT_TRUE(
        rig.hasError("ShimState::WriteMemorySlotModifiabilityToJsonFile() -- failed to save the json file."));
}

// Request values differ from machine values: lock code 5 is sent as 6, units 2 as 49158 and
// language 17 as 0x3F11, whose low byte 0x11 is 17. Converting must happen once per request, since
// a second conversion of the lock code would send 7.
TEST_F(ShimSlotActionStatesTest, AGlobalDownloadWritesMachineValuesOnce) {
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS;
    Kelvane::GlobalMemorySlotDownload& g = request.globalSlotToDownload;
    // 0xFFFF marks a setting that the download leaves alone. Locked is given the same way and is
    // checked below as a read-only field.
    g.set_PresetJogSpeed(0xFFFF);
    g.set_AutoJogDistance(0xFFFF);
    g.set_AutoPurgeTime(0xFFFF);
    g.set_LockCode(5);
    g.set_Locked(0xFFFF);
    g.set_MetricUnits(2);
    g.set_LanguageIndex(17);
    rig.data->requestQueue.SafelyPushBack(request);
    KelvaneMachineSlot readBack;
    for (uint16_t value : {200, 1, 2, 6, 49157, 49158, 0x3F11}) {
        readBack.mFieldVector.push_back({0, 0, value, 0});
    }
    rig.machine->resultSlots.mSlotVector = {readBack};
    // Three passes lead from idle through the two waiting states to the download state.
    for (int pass = 0; pass < 3; ++pass) {
        rig.step();
    }
    ASSERT_EQ(rig.current, &rig.downloadGlobalSlot);
    // The machine is slow to become ready: the download state passes several times.
    rig.machine->active = true;
    // Both passes stay in the download state while the machine is active. They are what would
    // expose a conversion repeated on each pass.
    rig.step();
    rig.step();
    ASSERT_EQ(rig.current, &rig.downloadGlobalSlot);
    rig.machine->active = false;

    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    const auto& list = rig.machine->slotListRequests.at(0).mSlotVector;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].mVirtualSlot, 0xFF01);
    const auto fields = fieldsOf(list[0]);
    EXPECT_EQ(fields[3].value, 6);
    EXPECT_EQ(fields[3].unit, 512);
    EXPECT_TRUE(readOnly(fields[4]));
    EXPECT_EQ(fields[5].value, 49158);
    EXPECT_EQ(fields[6].token, 2421);
    EXPECT_EQ(fields[6].value, 0x3F11);
    EXPECT_EQ(fields[6].unit, 513);

    const auto replies = rig.publisher.on("memory_slot_settings_global_reply");
    ASSERT_EQ(replies.size(), 1u);
    auto& reply = replies[0].as<Kelvane::GlobalMemorySlotDownload>();
    EXPECT_EQ(reply.get_PresetJogSpeed(), 200u);
    // The reply converts back: the 6 that was read gives lock code 5, and 49157 gives Locked 1
    // although the request left that setting open.
    EXPECT_EQ(reply.get_LockCode(), 5);
    EXPECT_EQ(reply.get_Locked(), 1u);
    EXPECT_EQ(reply.get_MetricUnits(), 2u);
    EXPECT_EQ(reply.get_LanguageIndex(), 17u);
    EXPECT_EQ(rig.data->currentGlobalMemorySlotSettings.get_MetricUnits(), 2u);
}

TEST_F(ShimSlotActionStatesTest, ARefusedActionEndsInTheErrorState) {
    rig.machine->refuseActions = true;
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    EXPECT_EQ(rig.runAction(), &rig.error);
    EXPECT_EQ(
        rig.data->stateErrors.back(),
        "ShimState::RequestMachineSlotListAction() -- kmt.RequestAction() returned 0 for serial number.");

    // The first rig has ended in its error state, so the refused switch is tried on a new one.
    ShimStateRig other;
    other.makeReady();
    other.data->pollingIsActive = false;
    other.machine->refuseActions = true;
    other.queue(ShimActionRequest::DOWNLOAD_WELD_CONTROL);
    // Slot 5 is not active, so the first action requested is the switch, and the refusal is
    // reported from there and not from the slot list request.
    other.data->requestQueue.Front().weldControlSlotToDownload.set_Id(5);
    EXPECT_EQ(other.runAction(), &other.error);
    EXPECT_EQ(other.data->stateErrors.back(),
              "ShimState::RequestSetActiveSlotAction() -- kmt.RequestAction() returned 0 for serial number.");
}

// The action is accepted this time and the failure arrives later, as its result. The rig's own
// results are turned off so that the action is still waiting when the error is put in.
TEST_F(ShimSlotActionStatesTest, AMachineThatReportsAnErrorForTheDataEndsInTheErrorState) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptResults = false;
    for (int pass = 0; pass < 10 && rig.current != &rig.waitForData; ++pass) {
        rig.step();
    }
    ASSERT_EQ(rig.current, &rig.waitForData);
    rig.machine->results = {{KelvaneApi::eActionResultErrorSystem, 70, 0}};
    rig.step();
    EXPECT_EQ(rig.current, &rig.error);
}

TEST_F(ShimSlotActionStatesTest, AFleetDownloadOfMoreThanSixtyFourSlotsCannotBeBuilt) {
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT;
    // Both vectors get 65 entries, so the size itself makes the build fail and not a mismatch
    // between them. The failure comes before any list is sent to the machine.
    request.fleetManagementSlotsToDownload.resize(65);
    request.virtualSlots.assign(65, 0xFC01);
    rig.data->requestQueue.SafelyPushBack(request);
    EXPECT_EQ(rig.runAction(), &rig.error);
    EXPECT_TRUE(rig.machine->slotListRequests.empty());
    EXPECT_TRUE(
        rig.hasError("ShimDownloadFleetManagementSlotsState::BuildMachineSlotList() -- failed to build fleet "
                     "management part of slot list."));
}

}  // namespace
