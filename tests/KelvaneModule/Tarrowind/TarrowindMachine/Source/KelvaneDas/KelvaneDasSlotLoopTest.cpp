// Slot actions against the simulated machine on the fake clock: the slot manager's setup-mode
// changes, slot selections and interface buttons travel the host and the node's clients to the
// scripted power source, whose element server keeps each memory slot's values.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

#include "KelvaneDasLoopRig.h"
#include "SlotElementScript.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineSlotList;
using Manager = KelvaneDasApi::KelvaneDasSlotManager;

// The constructor below reports this slot as the selected one, and the tests expect it to be
// selected again after an action has visited other slots.
constexpr uint16_t kActive = 64513;

// Indexes without a bounds check, so callers must know that the frame holds at least at + 2 bytes.
uint16_t u16(const std::vector<uint8_t>& frame, size_t at) { return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8); }

MachineSimulator::Options slotMachine() {
    MachineSimulator::Options options = machineOptions();
    options.master.idCount = 4;
    UiNodeRole ui;
    ui.enabled = true;
    ui.node = 3;
    ui.uiClass = 32;
    options.uis = {ui};
    return options;
}

// Each field is given as token, unit, value and default. {1100, 512, 55, 40} writes 55 in unit
// 512, while unit 1023 marks a field without a unit, whose value the machine does not keep.
KelvaneMachineSlot slot(uint16_t id, std::vector<KelvaneMachineSlot::FieldStruct> fields) {
    KelvaneMachineSlot out;
    out.mVirtualSlot = id;
    out.mFieldVector = std::move(fields);
    return out;
}

class KelvaneDasSlotLoopTest : public KelvaneDasLoopRig {
  protected:
    KelvaneDasSlotLoopTest() : KelvaneDasLoopRig(slotMachine()) {
        // The element server and the power source share one script, so a slot selected through a
        // button also changes which values the element commands reach. The selected slot is set
        // before the node joins, so a test starts with it already reported.
        buttons = useSlotElements(rig.machine().power(), rig.machine().powerSource(), script);
        script->status.virtualSlot = kActive;
    }

    ElementServerRole& power() { return rig.machine().power(); }
    // The values and units the power source keeps for `id`.
    std::map<uint16_t, uint16_t>& values(uint16_t id) {
        // The selected slot's values sit in the server itself and the others in its slot table.
        // The same id can therefore resolve to another map after a selection, so call this again
        // instead of keeping the reference.
        return id == power().slot ? power().values : power().slots[id].values;
    }
    std::map<uint16_t, uint16_t>& units(uint16_t id) { return id == power().slot ? power().units : power().slots[id].units; }
    // The element commands (30 get, 31 set) node 0 received, as payloads.
    std::vector<std::vector<uint8_t>> elementCommands(uint8_t command) {
        // Byte 3 of a frame is the command and the payload starts at byte 4, so offsets into these
        // results are four lower than offsets into the frames. Repeated sends are included.
        std::vector<std::vector<uint8_t>> out;
        for (const auto& frame : power().requests)
            if (frame[3] == command) out.emplace_back(frame.begin() + 4, frame.end());
        return out;
    }
    // The arguments of the host's actions of `actionId`, in order.
    std::vector<uint16_t> actionArguments(uint16_t actionId) const {
        // The first argument of an action is at offset 6, right after the action ID at offset 4.
        std::vector<uint16_t> out;
        for (const auto& frame : actionCommands(actionId)) out.push_back(u16(frame, 6));
        return out;
    }
    struct Result {
        KelvaneApi::ActionResultEnum result;
        uint32_t code;
        uint32_t value;
    };
    // Updates until the action has its final result, at most `milliseconds` of machine time.
    std::optional<Result> finish(uint32_t serial, uint32_t milliseconds = 20000) {
        // Polls with the release flag off, so the manager stays in its final state and the result
        // slots can still be read afterwards. Running out of time gives an empty optional, which
        // the callers assert on before they use it.
        Result r{};
        const bool done = run(milliseconds, [&] {
            r.result = das.mSlotManager.GetRequestedActionResult(serial, r.code, r.value, false);
            return das.mSlotManager.GetState() == Manager::eStateFinalActionResult;
        });
        if (!done) return std::nullopt;
        return r;
    }
    // Fetches and releases the final result, and lets the manager go idle.
    void release(uint32_t serial) {
        // Both steps are needed: fetching with the flag on gives the result up, and the update
        // after it lets the manager go idle. Until then a new request returns serial 0.
        uint32_t code = 0, value = 0;
        das.mSlotManager.GetRequestedActionResult(serial, code, value, true);
        das.Update(false);
    }

    // Refers to the manager inside the base's container, which is built before this member.
    Manager& slots = das.mSlotManager;
    std::shared_ptr<SlotButtonCounts> buttons;
};

TEST_F(KelvaneDasSlotLoopTest, ASlotListOfTheSystemSettingsAndTheActiveSlotNeedsNoSetupMode) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    // Token 1102 gets no unit, so its unit is expected to read back as 0.
    values(kActive) = {{1100, 40}, {1101, 7}, {1102, 3}};
    units(kActive) = {{1100, 512}, {1101, 513}};
    KelvaneMachineSlotList list;
    // The settings slot has no unit in either field and is only read. The active slot has one
    // field to write, 1100, and one to read.
    list.mSlotVector = {slot(65281, {{1101, 1023, 0, 9}, {1102, 1023, 0, 0}}),
                        slot(kActive, {{1100, 512, 55, 40}, {1101, 1023, 0, 0}})};
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, list);
    ASSERT_NE(serial, 0u);
    // A second request while the first is running is refused with serial 0.
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetSlotList, list), 0u);
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, KelvaneApi::eActionResultData);
    EXPECT_EQ(r->code, 5u);
    EXPECT_EQ(r->value, 2u);
    EXPECT_TRUE(actionCommands(5382).empty()) << "no setup mode";
    EXPECT_TRUE(actionCommands(5385).empty()) << "no slot selected";

    // Only the slot with a unit is written; both are read back, each command one sequence on.
    const auto sets = elementCommands(31);
    const auto gets = elementCommands(30);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(gets.size(), 2u);
    // Every field of the slot is sent; the machine keeps only those with a unit.
    EXPECT_EQ(sets[0], (std::vector<uint8_t>{0x81, 0x1B, 0, 0, 0xE8, 0x03, sets[0][6], sets[0][7], 0x4C, 0x04, 0x00,
                                             0x02, 55, 0, 0, 0, 0x4D, 0x04, 0xFF, 0x03, 0, 0, 0, 0}));
    const uint16_t sequence = u16(sets[0], 6);
    for (size_t i = 0; i < gets.size(); ++i) {
        EXPECT_EQ(u16(gets[i], 0), 7041);
        EXPECT_EQ(u16(gets[i], 4), 1000);
    }
    // Read the settings, write the active slot, read it.
    EXPECT_EQ(u16(gets[0], 6), static_cast<uint16_t>(sequence - 1));
    EXPECT_EQ(u16(gets[1], 6), static_cast<uint16_t>(sequence + 1));
    EXPECT_EQ(u16(gets[0], 8), 1101);
    EXPECT_EQ(u16(gets[0], 10), 9) << "asked with the default value";

    // The result slots hold what the power source holds.
    EXPECT_EQ(values(kActive)[1100], 55);
    // The index is the position in the requested list, not the slot number. The settings slot
    // returns the 7 and 3 stored under the active slot, because no other slot was selected and the
    // server answers from the selected one.
    const KelvaneMachineSlot& settings = slots.GetConstSlot(0, true);
    const KelvaneMachineSlot& active = slots.GetConstSlot(1, true);
    ASSERT_EQ(settings.mFieldVector.size(), 2u);
    EXPECT_EQ(settings.mFieldVector[0].Value, 7);
    EXPECT_EQ(settings.mFieldVector[0].Unit, 513);
    EXPECT_EQ(settings.mFieldVector[1].Value, 3);
    EXPECT_EQ(settings.mFieldVector[1].Unit, 0);
    EXPECT_EQ(active.mFieldVector[0].Value, 55);
    EXPECT_EQ(active.mFieldVector[0].Unit, 512);
    // The request carried 0 without a unit; reading 7 shows that the value was not written and
    // that the result comes from the power source.
    EXPECT_EQ(active.mFieldVector[1].Value, 7);
    EXPECT_THROW(slots.GetConstSlot(2, true), std::out_of_range);

    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActive, 0), 0u) << "not released yet";
    uint32_t code = 9, value = 9;
    EXPECT_EQ(slots.GetRequestedActionResult(serial, code, value, true), KelvaneApi::eActionResultData);
    das.Update(false);
    // After the release and the update the serial no longer has a result, and the code is set back
    // to 0.
    EXPECT_EQ(slots.GetRequestedActionResult(serial, code, value, false), KelvaneApi::eActionResultNone);
    EXPECT_EQ(code, 0u);
}

TEST_F(KelvaneDasSlotLoopTest, InactiveSlotsAreSelectedInSetupModeAndTheActiveOneRestored) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    values(kActive) = {{1100, 40}, {1101, 7}};
    KelvaneMachineSlotList list;
    // Neither slot is the selected one, so each must be selected before its elements can be
    // written. The second has only one field with a unit.
    list.mSlotVector = {slot(64514, {{1100, 512, 21, 0}, {1101, 513, 22, 0}}),
                        slot(64515, {{1100, 512, 31, 0}, {1101, 1023, 0, 0}})};
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, list);
    ASSERT_NE(serial, 0u);
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 5u);

    // Setup mode entered and left, each slot selected, then the one selected before.
    const auto modes = actionCommands(5382);
    // Asserted before the frames are indexed. The second argument tells the two presses apart:
    // 6933 enters setup mode and 6923 leaves it.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(u16(modes[0], 6), 7298);
    EXPECT_EQ(u16(modes[0], 8), 6933);
    EXPECT_EQ(u16(modes[1], 8), 6923);
    // The listed slots in list order, then the slot that was selected at the start.
    EXPECT_EQ(actionArguments(5385), (std::vector<uint16_t>{64514, 64515, kActive}));
    EXPECT_EQ(script->status.virtualSlot, kActive);
    EXPECT_EQ(script->status.mode, 4097);
    EXPECT_EQ(elementCommands(31).size(), 2u);
    EXPECT_EQ(elementCommands(30).size(), 2u);

    // Each slot holds its own writes; the active one is untouched.
    EXPECT_EQ(values(64514), (std::map<uint16_t, uint16_t>{{1100, 21}, {1101, 22}}));
    // Token 1101 came without a unit, so slot 64515 must hold no entry for it.
    EXPECT_EQ(values(64515), (std::map<uint16_t, uint16_t>{{1100, 31}}));
    EXPECT_EQ(values(kActive), (std::map<uint16_t, uint16_t>{{1100, 40}, {1101, 7}}));
    EXPECT_EQ(slots.GetConstSlot(0, true).mFieldVector[1].Value, 22);
    EXPECT_EQ(slots.GetConstSlot(0, true).mFieldVector[1].Unit, 513);
    EXPECT_EQ(slots.GetConstSlot(1, true).mFieldVector[0].Value, 31);
    EXPECT_EQ(slots.GetConstSlot(1, true).mFieldVector[1].Value, 0) << "never written";
}

TEST_F(KelvaneDasSlotLoopTest, SetActiveSlot) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    uint32_t code = 0, value = 0;
    // The slot selected already: done after one update.
    uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActive, 0);
    ASSERT_NE(serial, 0u);
    das.Update(false);
    EXPECT_EQ(slots.GetRequestedActionResult(serial, code, value, true), KelvaneApi::eActionResultDone);
    EXPECT_EQ(value, kActive);
    das.Update(false);

    // A plain slot that is not in use: refused, and the error is polled with serial 0.
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, 5, 0), 0u);
    das.Update(false);
    EXPECT_EQ(slots.GetRequestedActionResult(0, code, value, true), KelvaneApi::eActionResultError);
    EXPECT_EQ(code, 19u);
    EXPECT_EQ(value, 5u);
    // Lets the manager go idle after the error was released; the next request needs that.
    das.Update(false);

    // Another virtual slot: selected, done once the machine reports it.
    serial = slots.RequestAction(KelvaneApi::eActionSetActiveSlot, 64520, 0);
    ASSERT_NE(serial, 0u);
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, KelvaneApi::eActionResultDone);
    EXPECT_EQ(r->value, 64520u);
    EXPECT_EQ(actionArguments(5385), (std::vector<uint16_t>{64520}));
    // The container's own copy of the status must have followed the machine, not just the script.
    EXPECT_EQ(das.mData.mStatus.MemoryVirtualSlot, 64520);
    // Selecting a slot as the active one goes without setup mode, unlike writing to inactive
    // slots.
    EXPECT_TRUE(actionCommands(5382).empty());
}

TEST_F(KelvaneDasSlotLoopTest, MemoryButtonsActOnThePowerSourcesSlots) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    // Two different values, so the copy below shows its source: 40 means the selected slot, 11
    // would mean slot 64514.
    values(kActive) = {{1100, 40}};
    values(64514) = {{1100, 11}};

    uint32_t serial = slots.RequestAction(KelvaneApi::eActionMemoryCopy, 64515, 0);
    ASSERT_NE(serial, 0u);
    auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 4u);
    EXPECT_EQ(buttons->memoryCopies, 1u);
    EXPECT_EQ(values(64515), (std::map<uint16_t, uint16_t>{{1100, 40}}));
    release(serial);

    // Clears the selected slot only; slot 64514 keeps its single value.
    serial = slots.RequestAction(KelvaneApi::eActionMemoryReset, 0, 0);
    r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 4u);
    EXPECT_TRUE(values(kActive).empty());
    EXPECT_EQ(values(64514).size(), 1u);
    release(serial);

    // Must come before the memory slots reset, because it is checked by the value that is still
    // left in slot 64514.
    serial = slots.RequestAction(KelvaneApi::eActionSettingsReset, 0, 0);
    r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 4u);
    EXPECT_EQ(script->fullResets, 1u);
    EXPECT_EQ(values(64514).size(), 1u) << "settings only";
    release(serial);

    // Empties the inactive slots, both the one filled at the start and the one made by the copy.
    serial = slots.RequestAction(KelvaneApi::eActionMemorySlotsReset, 0, 0);
    r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 4u);
    EXPECT_EQ(buttons->slotResets, 1u);
    EXPECT_TRUE(values(64514).empty());
    EXPECT_TRUE(values(64515).empty());
    release(serial);

    serial = slots.RequestAction(KelvaneApi::eActionLifeReset, 0, 0);
    r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 4u);
    EXPECT_EQ(script->lifeResets, 1u);
}

TEST_F(KelvaneDasSlotLoopTest, AnActiveMachineRefusesSlotChanges) {
    // Set before the node joins, so the container gets an active machine from the first status on.
    script->status.status1 = 0x0009;  // standby and arc
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    // Waits until the container itself sees the machine as active; a request made earlier could be
    // judged on an older status.
    ASSERT_TRUE(run(2000, [&] { return das.mCommon.MachineIsActive(false); }));
    KelvaneMachineSlotList list;
    list.mSlotVector = {slot(64514, {{1100, 512, 21, 0}})};
    uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, list);
    auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 75u);
    EXPECT_EQ(r->result, KelvaneApi::eActionResultErrorSystem);
    // The refusal comes before any command goes out: no setup mode and no element write.
    EXPECT_TRUE(actionCommands(5382).empty());
    EXPECT_TRUE(elementCommands(31).empty());
    release(serial);

    serial = slots.RequestAction(KelvaneApi::eActionMemoryCopy, 64515, 0);
    r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 75u);
    EXPECT_EQ(buttons->memoryCopies, 0u);
}

TEST_F(KelvaneDasSlotLoopTest, SetupModeThatNeverComesTimesOut) {
    // The power source takes the setup button but stays in its mode.
    auto& node = rig.machine().powerSource().node;
    // Keeps a copy of the handler, and the new one captures that copy by value. Calling
    // node->script from inside the replacement would call itself.
    auto play = node->script;
    node->script = [play](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
        // Swallows only the action command (32) for setup mode (5382) and passes other frames on.
        // The length is tested first because u16 does not check it.
        if (frame.size() >= 12 && frame[3] == 32 && u16(frame, 4) == 5382) return std::nullopt;
        return play(frame);
    };
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    KelvaneMachineSlotList list;
    list.mSlotVector = {slot(64514, {{1100, 512, 21, 0}})};
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, list);
    const uint64_t start = rig.clock.elapsed1us();
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 89u);
    // Five seconds of the fake clock, well inside the 20 seconds that finish allows, so the
    // manager's own limit ends the action.
    EXPECT_GE(rig.clock.elapsed1us() - start, 5000000u);
    // The button is pressed once and not repeated. As no slot was selected, there is none to
    // restore either.
    EXPECT_EQ(actionCommands(5382).size(), 1u);
    EXPECT_TRUE(actionCommands(5385).empty());
    EXPECT_TRUE(elementCommands(31).empty());
}

TEST_F(KelvaneDasSlotLoopTest, AnUnansweredElementCommandTimesOutAndTheSlotIsRestored) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    KelvaneMachineSlotList list;
    list.mSlotVector = {slot(64514, {{1100, 512, 21, 0}})};
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, list);
    // Goes silent only once the manager waits for the answer to a write. By then slot 64514 is
    // selected, so there is a selection and a mode to restore.
    ASSERT_TRUE(run(10000, [&] { return slots.GetState() == Manager::eStateSlotSetElementWait; }));
    power().silent = true;
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 17u);
    // The slot selected before and the mode are restored all the same.
    EXPECT_EQ(actionArguments(5385), (std::vector<uint16_t>{64514, kActive}));
    EXPECT_EQ(script->status.virtualSlot, kActive);
    EXPECT_EQ(script->status.mode, 4097);
    // The server still records requests while it is silent, so the count is 1 + 3 = 4.
    EXPECT_EQ(elementCommands(31).size(), 4u) << "sent, then tried three times more";
}

// The power source's second program has the part number 12345678 (high 0xBC, low 0x614E) in the
// part text of its program-slot entry.
class KelvaneDasProgramSlotLoopTest : public KelvaneDasSlotLoopTest {
  protected:
    KelvaneDasProgramSlotLoopTest() {
        PowerSourceRole& role = rig.machine().powerSource();
        auto& fields = role.node->self.tables[kPowerSourceProgramSlotTable].fields;
        const char* text = "12345678";
        // Each field holds two characters, the first in the low byte: "12" becomes 0x3231. The
        // index is taken before the push, so it is the position the new field gets. Row 1 counts
        // from 0 and is therefore program slot 2.
        for (uint16_t part = 0; part < 4; ++part) {
            const auto field = static_cast<uint8_t>(fields.size());
            fields.push_back({static_cast<uint16_t>(2560 + part), 0, 0, 0, 0, 65535, 0x2020, "Part"});
            role.values[PowerSourceRole::key(kPowerSourceProgramSlotTable, 1, field)] =
                static_cast<uint16_t>(text[2 * part] | text[2 * part + 1] << 8);
        }
        // The count must follow the enlarged table, or it would leave out the four added part
        // fields.
        role.fieldCounts[kPowerSourceProgramSlotTable] = static_cast<uint8_t>(fields.size());
    }
    // A write to the active slot that names program slot 2 with the part number given.
    KelvaneMachineSlotList programRequest(uint16_t partHigh) {
        // The part number is split over 1873 (high) and 1872 (low): 0xBC and 0x614E give 12345678,
        // while 0xBD gives a number 65536 higher. Token 1100 is the ordinary write that has to
        // wait for the program load.
        KelvaneMachineSlotList list;
        list.mSlotVector = {slot(kActive, {{1060, 0, 2, 0},
                                           {1537, 0, 4642, 0},
                                           {1584, 0, 1, 0},
                                           {1873, 0, partHigh, 0},
                                           {1872, 0, 0x614E, 0},
                                           {1100, 512, 77, 0}})};
        return list;
    }
    // The program loads pushed at the user-interface node.
    std::vector<std::vector<uint8_t>> programLoads() {
        // The button is at offset 4, so an event needs six bytes before it can be compared.
        std::vector<std::vector<uint8_t>> out;
        for (const auto& event : rig.machine().uis().at(0).interfaceEvents)
            if (event.size() >= 6 && u16(event, 4) == 7363) out.push_back(event);
        return out;
    }
};

TEST_F(KelvaneDasProgramSlotLoopTest, AnotherProgramIsLoadedBeforeTheSlotIsWritten) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, programRequest(0xBC));
    uint32_t partNumber = 0;
    uint16_t revision = 0;
    // Index 1 is program slot 2. This confirms that the container has read the part text, since
    // the request below is matched against it.
    ASSERT_TRUE(das.mProgramList.GetProgramPartNumber(1, partNumber, revision));
    ASSERT_EQ(partNumber, 12345678u);
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 5u);
    const auto loads = programLoads();
    // Past the eight-byte head come three pairs: 0x0424 (1060) with 2, 0x0601 (1537) with 0x1222
    // (4642), and 0x0630 (1584) with 0xC006 (49158).
    ASSERT_EQ(loads.size(), 1u);
    // Slot 2, the synergic MIG process.
    EXPECT_EQ(std::vector<uint8_t>(loads[0].begin() + 8, loads[0].end()),
              (std::vector<uint8_t>{0x24, 0x04, 2, 0, 0x01, 0x06, 0x22, 0x12, 0x30, 0x06, 0x06, 0xC0}));
    EXPECT_EQ(script->status.memoryProgramSlot, 2);
    // The value written along with the request is in the slot after the load.
    EXPECT_EQ(values(kActive)[1100], 77);
}

TEST_F(KelvaneDasProgramSlotLoopTest, AProgramOfAnotherPartNumberIsRefused) {
    ASSERT_TRUE(joined);
    ASSERT_TRUE(connect());
    // Only the high part differs from the program in slot 2, which is enough for the whole request
    // to be refused.
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, programRequest(0xBD));
    const auto r = finish(serial);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 19u);
    EXPECT_EQ(r->value, 0u);
    EXPECT_TRUE(programLoads().empty());
    // The ordinary field 1100 is held back too, so a refused program leaves the slot as it was.
    EXPECT_TRUE(elementCommands(31).empty());
    EXPECT_EQ(script->status.memoryProgramSlot, 1);
}

}  // namespace
}  // namespace Kelvane::test
