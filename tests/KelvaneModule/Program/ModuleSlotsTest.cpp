// The memory slots of the machine through the program: the bus asks, the module reads or writes
// the simulated power source's slots and answers on the bus. The machine rests in Ready on its
// first advanced slot with a dual advanced feeder; each of its 16 advanced slots holds values of its
// own, and every value the module sets is printed by the simulator.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ModuleOnSimulatorRig.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::ChildProcess;
using Kelvane::test::number;
using Kelvane::test::RawBusClient;
using namespace std::chrono_literals;

constexpr int kSlots = 16;

// The virtual slot of bus slot id 1..16: left 0xFC01..0xFC08, right 0xFC81..0xFC88.
unsigned virtualSlotOfId(int id) { return id <= 8 ? 0xFC00u + id : 0xFC80u + (id - 8); }

// Preset voltage (1542) 200 + id and preset speed (1541) 300 + id, so that each slot's report
// shows whether it came from its own slot.
std::string slotValues() {
    // At rest in Ready, the mode the module acts on slots in.
    std::string text = "active 0xFC01\nmode 4101\n";
    for (int id = 1; id <= kSlots; ++id) {
        char line[64];
        std::snprintf(line, sizeof(line), "0x%04X 1542=%d 1541=%d\n", virtualSlotOfId(id), 200 + id, 300 + id);
        text += line;
    }
    return text;
}

// A packed report field: the value in the high half.
int packedValue(const BusRecorder::Json& report, const char* field) {
    return static_cast<int>(static_cast<unsigned>(number(report, {field})) >> 16);
}

class ModuleSlots : public Kelvane::test::ModuleOnSimulator {
  protected:
    std::vector<std::string> recordedChannels() const override {
        return {"power_source_connection", "memory_slot_settings_report", "memory_slot_settings_weld_control_reply",
                "memory_slot_settings_global_reply", "api_error"};
    }

    // The module on the machine, once its first poll has reported the active slot: from then on
    // the module knows the machine's slot and feeder.
    void startOnMachine() {
        productMode("0");
        const std::string values = root.file("/slots.txt");
        ASSERT_TRUE(Kelvane::test::writeFile(values, slotValues()));
        machine = &startMachine("volts 24.0\namps 200\nsamples 20\nfeature-flags 19\nstart 1000\n", 1000,
                                {"--slot-values", values});
        ChildProcess& module = startModule();
        auto polled = bus->next("memory_slot_settings_report", 30s);
        ASSERT_NE(polled, nullptr) << module.stdoutText();
        EXPECT_EQ(number(polled, {"SlotId"}), 1);
        EXPECT_EQ(packedValue(polled, "L"), 201) << "the active slot's preset voltage";
    }

    void publish(const std::string& channel, const std::string& json) {
        RawBusClient peer(busPath);
        ASSERT_TRUE(peer.publish(channel, json));
    }

    ChildProcess* machine = nullptr;
};

TEST_F(ModuleSlots, AllSlotsAreReportedWithTheMachinesOwnValues) {
    startOnMachine();
    publish("get_memory_slot_settings_request", R"({"All":true})");
    std::vector<int> ids;
    for (int i = 0; i < kSlots; ++i) {
        auto report = bus->next("memory_slot_settings_report", 20s);
        ASSERT_NE(report, nullptr) << "after " << ids.size() << " reports";
        const int id = static_cast<int>(number(report, {"SlotId"}));
        ids.push_back(id);
        EXPECT_EQ(packedValue(report, "L"), 200 + id) << "voltage of slot " << id;
        EXPECT_EQ(packedValue(report, "G"), 300 + id) << "speed of slot " << id;
        EXPECT_EQ(BusRecorder::flag(report, "IsActive"), id == 1) << id;
    }
    std::vector<int> expected;
    for (int id = 1; id <= kSlots; ++id) {
        expected.push_back(id);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(bus->next("api_error", 10ms), nullptr);
}

TEST_F(ModuleSlots, WeldControlAndGlobalSettingsAreWrittenToTheMachine) {
    startOnMachine();
    publish("set_memory_slot_settings_weld_control_request",
            R"({"Id":3,"ShouldSetVoltage":true,"Voltage":255,"ShouldSetArcLength":false,"ArcLength":0,)"
            R"("ShouldSetWireFeedSpeed":false,"WireFeedSpeed":0,"ShouldSetArcControl":false,"ArcControl":0})");
    EXPECT_TRUE(machine->waitForOutput("slot 0xFC03 set 1542 = 255 ", 20s)) << machine->stdoutText();
    auto reply = bus->next("memory_slot_settings_weld_control_reply", 20s);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(number(reply, {"Id"}), 3);
    EXPECT_EQ(number(reply, {"Voltage"}), 255);
    // Only the voltage was asked for; the slot's speed and the other slots stay.
    const std::string written = machine->stdoutText();
    EXPECT_EQ(written.find(" set 1541 "), std::string::npos) << written;
    EXPECT_EQ(written.find("slot 0xFC01 set"), std::string::npos) << written;

    // Language 17 is the machine's language symbol 0x3F11; the fields left at 65535 are not written.
    publish("set_memory_slot_settings_global_request",
            R"({"PresetJogSpeed":65535,"AutoJogDistance":65535,"AutoPurgeTime":65535,"LockCode":65535,)"
            R"("Locked":65535,"MetricUnits":65535,"LanguageIndex":17})");
    EXPECT_TRUE(machine->waitForOutput(" set 2421 = " + std::to_string(0x3F11) + " ", 20s)) << machine->stdoutText();
    // The first poll reported the settings as they were; the download's reply reads them back.
    BusRecorder::Json global;
    for (int i = 0; i < 3 && (global == nullptr || number(global, {"LanguageIndex"}) != 17); ++i) {
        global = bus->next("memory_slot_settings_global_reply", 20s);
    }
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(number(global, {"LanguageIndex"}), 17);
    EXPECT_EQ(bus->next("api_error", 10ms), nullptr);
}

}  // namespace
