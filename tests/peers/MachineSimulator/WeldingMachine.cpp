/*
 * Plays a welding machine on top of the scripted power source, deriving the weld from the
 * simulator's clock. useWeldingMachine extends node 0's description and installs two callbacks
 * that share one Player: play() on each tick, and a hook that sees request frames before they are
 * answered. play() works out whether the arc is on, updates status, life counters, time table and
 * feeder words, and then exchanges display texts. The hook counts the samples read from what
 * play() last wrote. parseWeldScript builds the weld from text, with limits that fit the scaled
 * 16-bit words.
 */
#include "WeldingMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "MachineSimulator.h"

namespace Kelvane::test {

namespace {

enum : uint16_t {
    kS1Process = 1u << 2,
    kS1Arc = 1u << 3,
    kS1Weld = 1u << 4,
    kS1Secondary = 1u << 7,
    kS1VoltageSense = 1u << 11,
    kModeRun = 4102,
    kGasFlow1 = 1118,
    kGasFlow2 = 1119,
    kTextInformation = 50199,
    kTextOperatorId = 50200,
    kDisplayText16 = 6980,
};

// Units appended to the description's ten: volts in tenths, hundredths, tenths.
constexpr uint16_t kUnitPlain = 0, kUnitAmpsTenths = 1, kUnitSigned = 3, kUnitVoltsTenths = 10,
                   kUnitHundredths = 11, kUnitTenths = 12, kUnitThousandths = 13;

struct TimeTableField {
    uint16_t token;
    uint16_t unit;
    const char* name;
};

// The order matters: weldingNode appends these fields to the time table in this order, and play()
// writes their values by the same position. The uptime's low word must stay first, because
// countSample takes the first appended field for it.
const TimeTableField kTimeTable[] = {
    {1082, kUnitPlain, "Uptime Low"},
    {1083, kUnitPlain, "Uptime High"},
    {1084, kUnitPlain, "Refresh Time"},
    {1085, kUnitSigned, "Start Stop Time"},
    {1071, kUnitPlain, "Feature Flags"},
    {1024, kUnitPlain, "Status Flag Set 1"},
    {1025, kUnitPlain, "Status Flag Set 2"},
    {1044, kUnitPlain, "Operating Mode"},
    {1308, kUnitPlain, "Fault Code"},
    {1072, kUnitPlain, "Memory Button"},
    {1122, kUnitPlain, "Virtual Slot"},
    {1045, kUnitPlain, "Memory Slot"},
    {1047, kUnitPlain, "Program Slot"},
    {1280, kUnitAmpsTenths, "Actual Current"},
    {1281, kUnitVoltsTenths, "Actual Voltage"},
    {1282, kUnitPlain, "Actual Speed"},
    {1284, kUnitVoltsTenths, "Sense Voltage"},
    {1360, kUnitHundredths, "Heat Input"},
    {1537, kUnitPlain, "Preset Process"},
    {1538, kUnitPlain, "Preset Sequence"},
    {1539, kUnitPlain, "Preset Current"},
    {1542, kUnitVoltsTenths, "Preset Voltage"},
    {1566, kUnitPlain, "Preset Speed"},
    {1575, kUnitTenths, "Preset Arc Length"},
    {1649, kUnitSigned, "Preset Arc Control"},
    {1792, kUnitPlain, "Program Group"},
    {1800, kUnitThousandths, "Wire Size"},  // the word is thousandths of an inch
    {1794, kUnitPlain, "Filler Metal"},
    {1795, kUnitPlain, "Shielding Gas"},
    {1923, kUnitPlain, "Program Sub Type"},
    {1056, kUnitPlain, "Command Speed"},
    {1074, kUnitVoltsTenths, "Process Voltage"},
    {1075, kUnitPlain, "Process Speed"},
    {1096, kUnitSigned, "Arc Length Bias"},
    {1288, kUnitPlain, "Temperature 1"},
    {1289, kUnitPlain, "Temperature 2"},
    {1290, kUnitPlain, "Temperature 3"},
    {1332, kUnitVoltsTenths, "Actual Voltage 2"},
};

// One symbol for each of the six life counters, in the order of the node's life values.
constexpr uint16_t kLifeSymbols[6] = {2829, 2830, 2831, 2832, 2915, 2916};

// Rounds and clamps to what a table word can hold, since converting an out-of-range double would
// be undefined. 23.46 V in tenths is 234.6 and becomes 235; a negative value becomes 0.
uint16_t word(double value) {
    const double rounded = std::round(value);
    return static_cast<uint16_t>(rounded < 0 ? 0 : rounded > 65535 ? 65535 : rounded);
}

// Starts from the plain power source's description and adds what a welding machine reports. Counts
// that the node publishes as constants are set after the lists they count have grown.
DasNodeDescription weldingNode(uint32_t clockMinutes) {
    DasNodeDescription node = powerSourceDasNode(clockMinutes);
    PowerSourceDescription& d = node.self;
    // These four must be pushed in the order of kUnitVoltsTenths to kUnitThousandths, as fields
    // refer to a unit by its index. The third number is the divisor: 234 in the first of them is
    // 23.4.
    d.units.push_back({538, 259, 10, 1, 0});
    d.units.push_back({512, 259, 100, 1, 0});
    d.units.push_back({512, 259, 10, 1, 0});
    d.units.push_back({547, 259, 1000, 1, 0});  // mils, read as inches
    for (auto& list : d.lists) {
        // List 1026 grows by one entry for each unit added above, in the same order.
        if (list.symbol == 1026) {
            list.entries.push_back({538, 0, "V"});
            list.entries.push_back({512, 0, ""});
            list.entries.push_back({512, 0, ""});
            list.entries.push_back({512, 0, ""});
        } else if (list.symbol == 1031) {
            list.entries.clear();
            for (uint16_t symbol : kLifeSymbols) list.entries.push_back({symbol, 0, "Life"});
        }
    }
    PowerSourceTable& time = d.tables[kPowerSourceTimeTable];
    for (const TimeTableField& f : kTimeTable) {
        // A signed field's limits are the two's complement words for -32768 and 32767; the others
        // run from 0 to 65535.
        const bool isSigned = f.unit == kUnitSigned;
        time.fields.push_back({f.token, f.unit, 0, 0, static_cast<uint16_t>(isSigned ? 0x8000 : 0),
                               static_cast<uint16_t>(isSigned ? 0x7FFF : 0xFFFF), 0, f.name});
    }
    // Has to follow the additions above, or the constant would give the old number of units.
    setDasNodeConstant(node, 264, static_cast<uint16_t>(d.units.size()));
    setDasNodeConstant(node, 290, 0);  // the time table's format
    setDasNodeConstant(node, 292, 24);
    node.information = {{1546, "K4321-7"}, {1548, "100234"},   {1552, "BOARD 1234"}, {1558, "654321B"},
                        {1537, "LIB 3.2"}, {1538, "CUSTOM 1"}, {1549, "123456B3"},   {1545, "ASSET 7"}};
    // The description's count and constant 266 both come from the list's size, so adding a text
    // needs no other change.
    node.self.infoCount = static_cast<uint16_t>(node.information.size());
    setDasNodeConstant(node, 266, node.self.infoCount);
    node.life.assign(6, 0);
    node.delta.assign(6, 0);
    return node;
}

// The welding state at `now1us`: the start/stop timer (ms) and the welds finished so far.
struct WeldState {
    bool arcOn = false;
    // Milliseconds since the arc came on, or negative since it went off; 0 before the first weld.
    int16_t startStop = 0;
    uint32_t finished = 0;
    uint64_t index = 0;  // the repeat on now or last
};

// Depends on the time alone, so skipped ticks lose nothing. With a repeat of 10 s and 30 samples,
// 12.5 s after the start is repeat 1 at 2.5 s: arc on, timer 2500, one weld finished. At 14 s the
// arc has been off for 1 s: timer -1000, two finished.
WeldState weldState(const WeldScript& weld, uint64_t now1us) {
    WeldState state;
    if (now1us < weld.start1us) return state;
    const uint64_t elapsed = now1us - weld.start1us;
    // A period of 0 means a single weld: the index stays 0 and the time within it is the whole
    // elapsed time.
    const uint64_t index = weld.every1us != 0 ? elapsed / weld.every1us : 0;
    const uint64_t within = weld.every1us != 0 ? elapsed % weld.every1us : elapsed;
    // A sample stands for 100 ms of arc, so 30 samples last 3 s.
    const uint64_t arc1us = uint64_t{weld.samplesOf(index)} * 100000;
    state.index = index;
    state.arcOn = within < arc1us;
    state.finished = static_cast<uint32_t>(index + (state.arcOn ? 0 : 1));
    if (state.arcOn) {
        // At least 1, so that a running timer is not mistaken for the 0 before the first weld. It
        // stops at 32767, after about 32.8 s.
        state.startStop =
            static_cast<int16_t>(std::min<uint64_t>(std::max<uint64_t>(within / 1000, 1), 32767));
    } else {
        // With the arc off, `within` is at least `arc1us`, so the unsigned subtraction cannot
        // wrap.
        state.startStop = static_cast<int16_t>(-static_cast<int32_t>(
            std::min<uint64_t>(std::max<uint64_t>((within - arc1us) / 1000, 1), 32767)));
    }
    return state;
}

// What the machine had before the arc came on, put back when it goes off.
struct Player {
    std::shared_ptr<WeldingMachineRole> role;
    std::shared_ptr<PowerSourceScript> script;
    // The arc at the previous tick; play() compares it with the new state to find a weld's start
    // and end.
    bool arcWasOn = false;
    uint32_t weldsStarted = 0;
    uint32_t tableUptime = 0;  // the uptime the time table holds now
    // The uptime of the last counted sample, empty until there is one.
    std::optional<uint32_t> lastSampleUptime;
    std::optional<uint64_t> lastTick1us;
    uint16_t idleStatus1 = 0;
    uint16_t idleMode = 0;
    // The script's reset count as last seen; a different count means the life counters have to be
    // cleared.
    uint32_t lifeResets = 0;
};

// Works through the answers that have arrived at the first user-interface node, then asks for the
// next text when it is due. `answersRead` persists between ticks, so an answer is looked at once.
void readTexts(MachineSimulator& simulator, WeldingMachineRole& role, uint64_t now1us) {
    if (role.textPeriod1us == 0 || simulator.uis().empty() || !simulator.uis()[0].enabled) return;
    UiNodeRole& ui = simulator.uis()[0];
    for (; role.answersRead < ui.answers.size(); role.answersRead++) {
        const SystemFrame& frame = ui.answers[role.answersRead];
        // The low six bits of the first byte are matched with the tag under which the request was
        // filed. Answers to other requests find no entry and are passed over.
        const auto asked = role.textRequests.find(frame[0] & 0x3F);
        if (frame.size() < 8 || frame[3] != 29 || asked == role.textRequests.end()) continue;
        const uint16_t symbol = asked->second;
        role.textRequests.erase(asked);
        std::u16string text;
        // The text starts at byte 8 as little-endian 16-bit units and ends at a zero unit or the
        // end of the frame.
        for (size_t at = 8; at + 1 < frame.size(); at += 2) {
            const char16_t c = static_cast<char16_t>(frame[at] | frame[at + 1] << 8);
            if (c == 0) break;
            text.push_back(c);
        }
        const auto known = role.texts.find(symbol);
        // The callback runs for the first answer to a symbol, even an empty one, and after that
        // when the text differs.
        if (known == role.texts.end() || known->second != text) {
            role.texts[symbol] = text;
            if (role.onText) role.onText(symbol, text);
        }
    }
    // While the module address is 255 nothing is sent and the due time stays put, so the request
    // goes out on the first tick after an address appears.
    if (now1us < role.nextText1us || simulator.moduleAddress() == 255) return;
    // Two texts take turns, so half the period between requests gives each its full period.
    role.nextText1us = now1us + role.textPeriod1us / 2;
    const uint16_t symbol = role.nextTextSymbol;
    role.nextTextSymbol = symbol == kTextInformation ? kTextOperatorId : kTextInformation;
    // Common part {node, change counter, format}, then column 0 (the offset), row 0, the text.
    simulator.uiSendCommand(0, 29,
                            {0, 0, kDisplayText16 & 0xFF, kDisplayText16 >> 8, 0, 0,
                             static_cast<uint8_t>(symbol & 0xFF), static_cast<uint8_t>(symbol >> 8)});
    role.textRequests[ui.tag] = symbol;
}

// Runs on each tick, and the order counts. The held check needs the previous tick's time, a life
// reset comes before finished welds are added, and the status is changed before its fields are
// copied into the time table.
void play(MachineSimulator& simulator, Player& player, uint64_t now1us) {
    WeldingMachineRole& role = *player.role;
    PowerSourceScript& script = *player.script;
    PowerSourceRole& power = simulator.powerSource();
    // Stands in when no weld is set, so its fields can be read without a check. The state is then
    // arc off, so taking the weld away in mid-arc ends it like a normal stop.
    const WeldScript idle;
    const WeldScript& weld = role.weld ? *role.weld : idle;
    const WeldState state = role.weld ? weldState(weld, now1us) : WeldState{};

    // Reports a gap between ticks of at least `heldFor1us` during a weld, since no table was
    // refreshed in that time. It must run before lastTick1us is overwritten.
    if (player.arcWasOn && player.lastTick1us && now1us - *player.lastTick1us >= role.heldFor1us &&
        role.onHeld) {
        role.onHeld(player.weldsStarted, role.weldSamplesSent, now1us - *player.lastTick1us);
    }
    player.lastTick1us = now1us;

    if (script.lifeResets != player.lifeResets) {
        player.lifeResets = script.lifeResets;
        std::fill(std::begin(role.life), std::end(role.life), 0);
    }
    // A loop because more than one weld can finish between two ticks; each is counted with the
    // sample count of its own repeat.
    for (; role.weldsDone < state.finished; role.weldsDone++) {
        // Tenths of a second rounded up to whole seconds: 25 samples give (25 + 9) / 10 = 3.
        const uint32_t arcSeconds = (weld.samplesOf(role.weldsDone) + 9) / 10;
        role.life[0]++;
        role.life[1] += arcSeconds;
        role.life[2]++;
        role.life[3] += arcSeconds;
    }
    if (power.node) power.node->life.assign(std::begin(role.life), std::end(role.life));

    if (state.arcOn && !player.arcWasOn) {
        player.weldsStarted++;
        role.weldSamplesSent = 0;
        // Saved before the weld bits go in, so that the end of the arc can put the idle values
        // back.
        player.idleStatus1 = script.status.status1;
        player.idleMode = script.status.mode;
        uint16_t s1 = script.status.status1 | kS1Process | kS1Arc | kS1Weld;
        if (weld.senseVolts != 0) s1 |= kS1VoltageSense;
        if (weld.sideB) s1 |= kS1Secondary;
        script.status.status1 = s1;
        script.status.mode = kModeRun;
        // The weld's process and slot are the machine's from then on.
        script.status.presetProcess = weld.process;
        script.status.virtualSlot = weld.virtualSlot;
    } else if (!state.arcOn && player.arcWasOn) {
        // Restores the values saved at the start, so a status1 or mode that a test sets while the
        // arc is on is lost here.
        script.status.status1 = player.idleStatus1;
        script.status.mode = player.idleMode;
        // The sample count is complete now, and the next start sets it back to zero.
        if (role.onWeldSamples) role.onWeldSamples(player.weldsStarted, role.weldSamplesSent);
    }
    player.arcWasOn = state.arcOn;

    const uint32_t uptime = weldingMachineUptime(role, now1us);
    player.tableUptime = uptime;
    const bool on = state.arcOn;
    const PowerSourceStatus& s = script.status;
    // Measured values are zero with the arc off, while presets stay as long as a weld is set. The
    // factors match the units in kTimeTable: 23.4 V is stored as 234.
    std::map<uint16_t, uint16_t> values = {
        {1082, static_cast<uint16_t>(uptime & 0xFFFF)},
        {1083, static_cast<uint16_t>(uptime >> 16)},
        {1084, 100},
        {1085, static_cast<uint16_t>(state.startStop)},
        {1071, static_cast<uint16_t>(role.featureFlags | (weld.sideB ? 0x03 : 0))},
        {1024, s.status1},
        {1025, s.status2},
        {1044, s.mode},
        {1308, s.faultCode},
        {1072, role.weld ? weld.memoryButton : uint16_t{0}},
        {1122, s.virtualSlot},
        {1045, s.memorySlot},
        {1047, s.programSlot},
        {1280, on ? word(weld.ampsOf(state.index) * 10) : uint16_t{0}},
        {1281, on ? word(weld.volts * 10) : uint16_t{0}},
        {1282, on ? word(weld.wireSpeedIpm) : uint16_t{0}},
        {1284, on ? word(weld.senseVolts * 10) : uint16_t{0}},
        {1360, on ? word(weld.heat * 100) : uint16_t{0}},
        {1537, s.presetProcess},
        {1538, s.presetSequence},
        {1539, role.weld ? word(weld.presetAmps) : uint16_t{0}},
        {1542, role.weld ? word(weld.presetVolts * 10) : uint16_t{0}},
        {1566, role.weld ? word(weld.presetWireSpeedIpm) : uint16_t{0}},
        {1575, role.weld ? word(weld.presetArcLength * 10) : uint16_t{0}},
        {1649, static_cast<uint16_t>(weld.presetArcControl)},
        {1792, s.programGroup},
        {1800, role.weld ? word(weld.wireDiameterIn * 1000) : uint16_t{0}},
        {1795, role.weld ? weld.shieldingGas : uint16_t{0}},
    };
    // Applied last, so a word that a test sets by token wins over the computed one.
    for (const auto& [token, value] : role.tokens) values[token] = value;
    const std::vector<uint16_t>& tokens = weldingTimeTableTokens();
    // The appended fields start right after those of the plain description, so its field count is
    // the index of the first one.
    const uint8_t first =
        static_cast<uint8_t>(powerSourceDescription().tables[kPowerSourceTimeTable].fields.size());
    for (size_t i = 0; i < tokens.size(); i++) {
        // Looking up a token that has no entry adds it as 0, so fields without a computed value,
        // such as 1794, read 0 unless a test sets them.
        power.values[PowerSourceRole::key(kPowerSourceTimeTable, 0, static_cast<uint8_t>(first + i))] =
            values[tokens[i]];
    }

    ModuleWordsRole& feeder = simulator.moduleWords();
    uint16_t inputs = role.torchInputs;
    if (on) inputs |= weld.sideB ? 0x0600 : 0x0006;  // trigger and advance on the welding side
    feeder.torchInputs = inputs;
    // The gas fraction is spread over the whole word: 0.5 gives 32767.5, rounded to 32768. The
    // side that is not welding shows no flow.
    feeder.feederWords[kGasFlow1] = on && !weld.sideB ? word(weld.gas * 65535) : uint16_t{0};
    feeder.feederWords[kGasFlow2] = on && weld.sideB ? word(weld.gas * 65535) : uint16_t{0};
    // A test's own flow word replaces the computed one even with the arc off.
    for (uint16_t gas : {kGasFlow1, kGasFlow2}) {
        const auto set = role.tokens.find(gas);
        if (set != role.tokens.end()) feeder.feederWords[gas] = set->second;
    }

    readTexts(simulator, role, now1us);
}

// A read of the time table's entry 0 that takes in the uptime, answered from what play() left
// there: with the arc on and a new uptime it gives the module one sample of the weld.
void countSample(Player& player, const std::vector<uint8_t>& frame) {
    const uint8_t uptimeField =
        static_cast<uint8_t>(powerSourceDescription().tables[kPowerSourceTimeTable].fields.size());
    // Byte 3 is the command, byte 4 the table, byte 5 the first field and bytes 6 and 7 the entry.
    // A read that starts after the uptime field is no sample.
    const bool timeTableRead = frame.size() >= 8 && frame[3] == 17 && frame[4] == kPowerSourceTimeTable &&
                               frame[5] <= uptimeField && frame[6] == 0 && frame[7] == 0;
    // Several reads at one uptime count once. An empty lastSampleUptime equals no number, so the
    // first read counts.
    if (!timeTableRead || !player.arcWasOn || player.lastSampleUptime == player.tableUptime) return;
    player.lastSampleUptime = player.tableUptime;
    player.role->weldSamplesSent++;
}

// The whole text must be a number. Overflow comes back from strtod as infinity, which isfinite
// rejects along with a written inf or nan.
bool number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(out);
}

}  // namespace

// Built once, on the first call, in table order, which play() relies on to place the values.
const std::vector<uint16_t>& weldingTimeTableTokens() {
    static const std::vector<uint16_t> tokens = [] {
        std::vector<uint16_t> out;
        for (const TimeTableField& f : kTimeTable) out.push_back(f.token);
        return out;
    }();
    return tokens;
}

// Counts on from the latest jump already reached, or from the start value if there is none. With a
// jump to 100 at 2 s, the uptime at 3.5 s is 100 + 1500 = 1600.
uint32_t weldingMachineUptime(const WeldingMachineRole& role, uint64_t now1us) {
    uint64_t from1us = 0;
    uint32_t base = role.uptimeStart1ms;
    for (const auto& [at1us, uptime] : role.uptimeJumps) {
        // Jumps may be listed in any order; of two at the same time, the later in the list wins.
        if (at1us <= now1us && at1us >= from1us) {
            from1us = at1us;
            base = uptime;
        }
    }
    // The cast drops the upper bits, so the uptime wraps past 32 bits like the counter it
    // imitates.
    return static_cast<uint32_t>(base + (now1us - from1us) / 1000);
}

std::shared_ptr<WeldingMachineRole> useWeldingMachine(MachineSimulator& simulator,
                                                      std::shared_ptr<PowerSourceScript> script,
                                                      uint32_t clockMinutes) {
    PowerSourceRole& power = simulator.powerSource();
    // Must come first: the node it sets up holds the answering script that is wrapped below.
    usePowerSourceScript(power, script, clockMinutes);
    // A welding machine ready to weld runs: the process starts from this mode.
    script->status.mode = script->normalMode = kModeRun;
    auto player = std::make_shared<Player>();
    DasNodeDescription node = weldingNode(clockMinutes);
    // The sample is counted before the old script answers, and its answer is passed on unchanged.
    // Without an old script the result is empty.
    node.script = [player, answer = power.node->script](const std::vector<uint8_t>& frame) {
        countSample(*player, frame);
        return answer ? answer(frame) : std::optional<DasNodeAnswer>();
    };
    useDasNode(power, std::move(node));

    // The feeder and the user-interface nodes answer their constant tables: token revision, part
    // number, revision, device class, payload size.
    const ModuleWordsRole& words = simulator.moduleWords();
    // The part number is split into two words: 234567 is 3 * 65536 + 37959, so 257 holds 37959 and
    // 258 holds 3.
    auto constants = [](uint32_t part, uint16_t revision, uint8_t nodeClass) {
        return TokenPairs{{256, 32},
                          {257, static_cast<uint16_t>(part & 0xFFFF)},
                          {258, static_cast<uint16_t>(part >> 16)},
                          {259, revision},
                          {292, nodeClass},
                          {262, 544}};
    };
    simulator.nodeConstants()[words.feederNode] = constants(234567, 64, words.feederClass);
    for (const UiNodeRole& ui : simulator.uis())
        simulator.nodeConstants()[ui.node] = constants(345678, 1091, ui.uiClass);

    player->role = std::make_shared<WeldingMachineRole>();
    // Moved last, after the calls above have used it. The frame hook already holds `player`, but
    // it touches the role only once play() has seen an arc.
    player->script = std::move(script);
    // Resets counted before this call must not look like new ones on the first tick.
    player->lifeResets = player->script->lifeResets;
    simulator.onTick() = [player](MachineSimulator& sim, uint64_t now1us) { play(sim, *player, now1us); };
    return player->role;
}

// A comma-separated list of numbers, each from `low` to `high`; false when one is not, or none is there.
bool numberList(const std::string& text, double low, double high, std::vector<double>& out) {
    std::istringstream list(text);
    std::string item;
    out.clear();
    // An empty item between two commas is not a number, so the list is refused.
    while (std::getline(list, item, ',')) {
        double n = 0;
        if (!number(item, n) || n < low || n > high) return false;
        out.push_back(n);
    }
    return !out.empty();
}

// Reads one key and value to a line. A later line replaces an earlier one with the same key, and
// keys not given keep the defaults of WeldScript.
std::optional<WeldScript> parseWeldScript(const std::string& text, std::string* error) {
    WeldScript weld;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) -> std::optional<WeldScript> {
        if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        lineNumber++;
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string key, value, extra;
        if (!(words >> key)) continue;
        if (!(words >> value) || (words >> extra)) return fail("needs one key and one value");
        if (key == "samples-cycle" || key == "amps-cycle") {
            const bool samples = key == "samples-cycle";
            std::vector<double> cycle;
            if (!numberList(value, samples ? 1 : 0, samples ? 300 : 6553.5, cycle)) {
                return fail(key + (samples ? ": 1 to 300 each" : ": 0 to 6553.5 each"));
            }
            if (samples) {
                weld.samplesCycle.assign(cycle.begin(), cycle.end());
            } else {
                weld.ampsCycle = cycle;
            }
            continue;
        }
        if (key == "side") {
            if (value != "A" && value != "B") return fail("side is A or B");
            weld.sideB = value == "B";
            continue;
        }
        double v = 0;
        if (!number(value, v)) return fail("not a number: " + value);
        struct Range {
            const char* key;
            double minimum, maximum;
        };
        // Upper limits follow from the scale play() applies: 6553.5 * 10, 655.35 * 100 and 65.535
        // * 1000 all reach 65535, the largest word.
        static const Range kRanges[] = {
            {"volts", 0, 6553.5},
            {"sense-volts", 0, 6553.5},
            {"amps", 0, 6553.5},
            {"wire-speed", 0, 65535},
            {"wire", 0, 65.535},
            {"gas", 0, 1},
            {"heat", 0, 655.35},
            {"shielding-gas", 0, 65535},
            {"preset-amps", 0, 65535},
            {"preset-volts", 0, 6553.5},
            {"preset-wire-speed", 0, 65535},
            {"preset-arc-length", 0, 6553.5},
            {"preset-arc-control", -32768, 32767},
            {"process", 0, 65535},
            {"memory", 0, 65535},
            {"virtual-slot", 0, 65535},
            {"feature-flags", 0, 65535},
            {"arc-seconds", 0, 4294967295.0},
            {"samples", 1, 300},
            {"start", 0, 1e6},
        };
        const Range* range = nullptr;
        for (const Range& r : kRanges) {
            if (key == r.key) range = &r;
        }
        if (range == nullptr) return fail("unknown key: " + key);
        // Checked before the conversions below, so the integer casts stay in range; they drop a
        // fraction, so 12.9 becomes 12.
        if (v < range->minimum || v > range->maximum) return fail("out of range: " + key);
        // The final else takes `start`, in seconds. A key added to kRanges needs its own branch
        // here, or its value would end up as the start time.
        if (key == "volts")
            weld.volts = v;
        else if (key == "sense-volts")
            weld.senseVolts = v;
        else if (key == "amps")
            weld.amps = v;
        else if (key == "wire-speed")
            weld.wireSpeedIpm = v;
        else if (key == "wire")
            weld.wireDiameterIn = v;
        else if (key == "gas")
            weld.gas = v;
        else if (key == "heat")
            weld.heat = v;
        else if (key == "shielding-gas")
            weld.shieldingGas = static_cast<uint16_t>(v);
        else if (key == "preset-amps")
            weld.presetAmps = v;
        else if (key == "preset-volts")
            weld.presetVolts = v;
        else if (key == "preset-wire-speed")
            weld.presetWireSpeedIpm = v;
        else if (key == "preset-arc-length")
            weld.presetArcLength = v;
        else if (key == "preset-arc-control")
            weld.presetArcControl = static_cast<int16_t>(v);
        else if (key == "process")
            weld.process = static_cast<uint16_t>(v);
        else if (key == "memory")
            weld.memoryButton = static_cast<uint16_t>(v);
        else if (key == "virtual-slot")
            weld.virtualSlot = static_cast<uint16_t>(v);
        else if (key == "samples")
            weld.samples = static_cast<uint32_t>(v);
        else if (key == "feature-flags")
            weld.featureFlags = static_cast<uint16_t>(v);
        else if (key == "arc-seconds")
            weld.lifeArcSeconds = static_cast<uint32_t>(v);
        else
            weld.start1us = static_cast<uint64_t>(v * 1e6);
    }
    return weld;
}

// Works unit by unit, joining surrogate pairs into one code point before encoding it as one to
// four bytes.
std::string utf8OfUtf16(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment
            // steps over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so the replacement character
            // takes its place.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // The lead byte carries the top bits and each following byte six more: U+00E9 becomes
            // C3 A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace Kelvane::test
