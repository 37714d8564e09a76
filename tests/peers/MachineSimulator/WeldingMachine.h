#pragma once
// The simulated power source as a welding machine on its own clock: its time table (the product
// table a host reads for the machine's uptime, status, actual and preset values) follows the
// simulator's time, with scripted uptime jumps (a restart, a wrap); a scripted weld turns the arc
// on, reports a sample of its values every status read and turns the arc off again, moving the
// start/stop timer, the life counters and the wire feeder's gas flow and torch inputs with it; the
// machine's other nodes answer their constant tables; a user-interface node reads back the two
// texts the module serves (its information and operator-ID texts) and reports their changes.
//
// Installed on a simulator whose node 0 plays a PowerSourceScript; everything is plain fields a
// test changes between passes. Written from the protocol description, in the simulator's own terms.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PowerSourceScript.h"

namespace Kelvane::test {

class MachineSimulator;

// One weld as the machine reports it. Values in engineering units; the machine's raw words are
// tenths of a volt and of an ampere, inches per minute, hundredths of a watt.
struct WeldScript {
    double volts = 24.0;
    double senseVolts = 0;  // not 0: the voltage sense reads this (status-1 bit 11)
    double amps = 200.0;
    double wireSpeedIpm = 300.0;
    double wireDiameterIn = 0.035;
    double gas = 0.2;  // the feeder's gas flow as a share of full scale
    double heat = 0;   // the machine's heat-input number (0: none reported)
    uint16_t shieldingGas = 0;  // the program's shielding-gas code (0: none named)
    double presetAmps = 200.0;
    double presetVolts = 24.0;
    double presetWireSpeedIpm = 300.0;
    double presetArcLength = 0;
    int16_t presetArcControl = 0;
    uint16_t process = 4642;    // preset process symbol (a MIG process)
    uint16_t memoryButton = 1;  // active memory
    uint16_t virtualSlot = 0;
    bool sideB = false;           // the second feeder of a dual feeder welds
    uint32_t samples = 20;        // arc-on time in 100 ms samples
    // Not empty: the arc-on times of the repeated welds in turn (weld k lasts
    // samplesCycle[k % size] samples), so that welds differ.
    std::vector<uint32_t> samplesCycle;
    // Not empty: the amps of the repeated welds in turn, so that a row shows its weld.
    std::vector<double> ampsCycle;
    uint64_t start1us = 1000000;  // first arc-on, on the simulator's clock
    uint64_t every1us = 0;        // not 0: the weld repeats at this period
    // The machine around the weld, when the script names it: its feature flags (1071) and the arc
    // seconds its life counter starts from.
    std::optional<uint16_t> featureFlags;
    std::optional<uint32_t> lifeArcSeconds;

    // The arc-on time of weld `index` (from 0), in 100 ms samples.
    uint32_t samplesOf(uint64_t index) const {
        return samplesCycle.empty() ? samples : samplesCycle[index % samplesCycle.size()];
    }
    // The amps of weld `index` (from 0).
    double ampsOf(uint64_t index) const { return ampsCycle.empty() ? amps : ampsCycle[index % ampsCycle.size()]; }
};

// A weld script from the text of a file: one "key value" a line, "#" starts a comment. Keys:
// volts, sense-volts, amps, wire-speed (IPM), wire (inches), gas (0..1), heat, shielding-gas (the
// program's gas code), preset-amps, preset-volts, preset-wire-speed, preset-arc-length,
// preset-arc-control, process, memory, virtual-slot, side (A or B), samples, samples-cycle and
// amps-cycle (the samples and the amps of the welds in turn, comma separated), start (seconds),
// feature-flags, arc-seconds. Nothing, with `error` set, when a line is malformed, a key unknown
// or a value out of range.
std::optional<WeldScript> parseWeldScript(const std::string& text, std::string* error = nullptr);

struct WeldingMachineRole {
    // Machine uptime (ms) at simulator time 0, and jumps {simulator time, uptime from then on}.
    uint32_t uptimeStart1ms = 5000;
    std::vector<std::pair<uint64_t, uint32_t>> uptimeJumps;
    uint16_t featureFlags = 0x01;   // token 1071
    uint16_t torchInputs = 0x0101;  // the feeder's input flags while no weld runs: both sides valid
    // Time-table tokens set by hand (they win over the computed ones); the feeder's gas flow words
    // 1118 and 1119 too.
    std::map<uint16_t, uint16_t> tokens;
    std::optional<WeldScript> weld;
    // Life counters: arcs, arc seconds, welds, weld seconds, settings resets, minutes since the
    // last settings reset (2829, 2830, 2831, 2832, 2915, 2916).
    uint32_t life[6] = {0, 0, 0, 0, 0, 0};
    uint32_t weldsDone = 0;  // welds the machine finished
    // The weld's samples as the machine gave them: each read of the time table it answered with
    // the arc on and a new uptime. When the arc goes off, `onWeldSamples` hears the weld's number
    // (from 1) and its count; a module that loses none publishes as many trace samples.
    uint32_t weldSamplesSent = 0;
    std::function<void(uint32_t weld, uint32_t samples)> onWeldSamples;
    // The simulator's clock stood still for heldFor1us or more (its process was stopped) while a
    // weld's arc was on: `onHeld` hears the weld's number, the samples it gave before, and how
    // long the clock stood. Told before anything is answered after the hold, so that the samples
    // given after it are the weld's count less these.
    uint64_t heldFor1us = 2000000;
    std::function<void(uint32_t weld, uint32_t samplesBefore, uint64_t held1us)> onHeld;

    // The module's texts read back by the first user-interface node every textPeriod1us (0: never).
    uint64_t textPeriod1us = 500000;
    std::map<uint16_t, std::u16string> texts;  // 50199, 50200 as last answered
    std::function<void(uint16_t symbol, const std::u16string& text)> onText;
    std::map<uint8_t, uint16_t> textRequests;  // tag -> symbol of the requests outstanding
    size_t answersRead = 0;
    uint64_t nextText1us = 0;
    uint16_t nextTextSymbol = 50199;
};

// The time-table tokens the welding power source reports, in field order.
const std::vector<uint16_t>& weldingTimeTableTokens();

// Node 0 becomes the welding power source played by `script` (as usePowerSourceScript, with the
// time table, life counters, information texts and constants of a welding machine); the
// simulator's other nodes answer their constant tables. Returns the role the simulator plays it
// by; it lives as long as the simulator's tick hook.
std::shared_ptr<WeldingMachineRole> useWeldingMachine(MachineSimulator& simulator,
                                                      std::shared_ptr<PowerSourceScript> script,
                                                      uint32_t clockMinutes = 10888578);

// The machine's uptime (ms) at `now1us` of the simulator's clock.
uint32_t weldingMachineUptime(const WeldingMachineRole& role, uint64_t now1us);

// UTF-16 as UTF-8, for printing (unpaired surrogates become U+FFFD).
std::string utf8OfUtf16(const std::u16string& text);

}  // namespace Kelvane::test
