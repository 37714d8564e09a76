#pragma once
// The machine's side of the module's own status words: what the module broadcasts about itself
// (system control word, PC or cloud indicator word, operator-ID count) is recorded; the machine's
// control node answers with its control burst carrying the system control word (the module's
// own echoed back, or a scripted one), and the wire feeder plays its actuator word (trigger and
// feed bits) and the LTD torch input flags in its feedback burst.
//
// Frames are system broadcasts: {Type 0, Source, Class, Command} + a 12-byte step {Node,
// ChangeCounter, Mode, Command, Present, Target, TimeLeft} + pairs {Token, Field} (little-endian
// 16-bit). Written from the protocol description; nothing of the module's code.
//
// The role settings are plain fields a test changes between calls; the script's steps apply once
// their time has come.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Kelvane::test {

constexpr uint16_t kTokenSystemControl = 1123;
constexpr uint16_t kTokenQuorvantineIndicator = 1093;
constexpr uint16_t kTokenVirnIndicator = 1095;
constexpr uint16_t kTokenOperatorIdCount = 1120;
constexpr uint16_t kTokenFeederActuator = 1300;
constexpr uint16_t kTokenLtdInputFlags = 1127;

using TokenPairs = std::vector<std::pair<uint16_t, uint16_t>>;

struct ModuleWordsRole {
    // What the module said of itself (its Status16 81 or Fault16 80 broadcasts): each word as
    // last received, unset until one came.
    std::optional<uint16_t> controlWord;
    std::optional<uint16_t> quorvantineIndicator;
    std::optional<uint16_t> virnIndicator;
    std::optional<uint16_t> operatorIdCount;
    uint32_t broadcasts = 0;
    uint64_t lastBroadcast1us = 0;
    uint8_t lastCommand = 0;
    TokenPairs lastPairs;
    // Called for every recorded word whose value is new (the program prints them).
    std::function<void(uint16_t token, uint16_t value)> onChange;

    // The control node's burst (Control16 96), every controlPeriod1us once there is a word to
    // send: the scripted one while it lasts, else the module's own.
    bool controlEnabled = false;
    uint8_t controlNode = 2;
    uint8_t controlClass = 24;
    uint64_t controlPeriod1us = 100000;
    bool echo = true;                    // false: no word of the module's goes back
    std::optional<uint16_t> scriptedControl;
    uint32_t scriptedBursts = 0;         // bursts carrying the scripted word, then echo; 0: held
    uint32_t controlBursts = 0;          // sent so far
    uint64_t nextControl1us = 0;

    // The wire feeder's burst (Feedback16 98) with the actuator word and the torch input flags
    // that are set, every feederPeriod1us while either is.
    uint8_t feederNode = 3;
    uint8_t feederClass = 28;
    uint64_t feederPeriod1us = 100000;
    std::optional<uint16_t> feederActuator;
    std::optional<uint16_t> torchInputs;
    // Further words of the feeder's burst by token (gas flow 1118/1119, ...).
    std::map<uint16_t, uint16_t> feederWords;
    uint64_t nextFeeder1us = 0;

    // Steps {at (µs of the simulator's clock), token 1300 or 1127 or 1123 (the scripted control
    // word), value}, in time order.
    struct Step {
        uint64_t at1us;
        uint16_t token;
        uint16_t value;
    };
    std::vector<Step> script;
};

// The step and pairs of a control burst.
std::vector<uint8_t> encodeControl16Payload(uint8_t stepNode, uint16_t stepMode, uint16_t stepCommand,
                                            const TokenPairs& pairs);
// The pairs after the step; nothing for a payload shorter than the step. A trailing partial pair
// is not read.
std::optional<TokenPairs> decodeControl16Pairs(const std::vector<uint8_t>& payload);

// A system frame the module sent: its own status broadcast is recorded.
void recordModuleWords(ModuleWordsRole& role, const std::vector<uint8_t>& frame, uint64_t now1us);
// The bursts due at `now1us` (whole system frames), with the script applied first.
std::vector<std::vector<uint8_t>> moduleWordsBursts(ModuleWordsRole& role, uint64_t now1us);

// A script from "TOKEN=VALUE@SECONDS,..." (values decimal or 0x hex; "@SECONDS" may be left out
// for 0); nothing when malformed or a token is not 1300, 1127 or 1123.
std::optional<std::vector<ModuleWordsRole::Step>> parseModuleWordsScript(const std::string& text);

}  // namespace Kelvane::test
