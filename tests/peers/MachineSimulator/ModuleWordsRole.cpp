/*
 * Plays the nodes that exchange token/value words with the module, on a clock the caller passes
 * in. Frames from the module are decoded into the role, which keeps the latest value of four
 * tokens. The burst function applies the script steps that have come due, then builds the control
 * and feeder frames whose period has elapsed. The role carries all state between calls, so a
 * control word recorded from the module can be echoed in a later burst.
 */
#include "ModuleWordsRole.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <sstream>

namespace Kelvane::test {

namespace {

// Two single bytes, two 16-bit words and six zero bytes, as encodeControl16Payload lays them out;
// the pairs start right after.
constexpr size_t kStepSize = 12;
constexpr uint16_t kModeNone = 4096;
constexpr uint16_t kCommandNone = 5120;
constexpr uint8_t kStatus16 = 81;
constexpr uint8_t kFault16 = 80;
constexpr uint8_t kControl16 = 96;
constexpr uint8_t kFeedback16 = 98;

// Low byte first: 0x1234 goes out as 34 12.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Reads in[at + 1] unchecked, so the caller must have tested the length.
uint16_t get16(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

std::vector<uint8_t> burst(uint8_t node, uint8_t nodeClass, uint8_t command, const TokenPairs& pairs) {
    std::vector<uint8_t> frame = {0x00, node, nodeClass, command};
    const auto payload = encodeControl16Payload(255, kModeNone, kCommandNone, pairs);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// The callback runs before the store, so it still finds the previous word in the role. An empty
// word differs from every value, so the first one is reported even if it is 0.
void keep(ModuleWordsRole& role, std::optional<uint16_t>& word, uint16_t token, uint16_t value) {
    if (word != value && role.onChange) {
        role.onChange(token, value);
    }
    word = value;
}

}  // namespace

std::vector<uint8_t> encodeControl16Payload(uint8_t stepNode, uint16_t stepMode, uint16_t stepCommand,
                                            const TokenPairs& pairs) {
    std::vector<uint8_t> payload = {stepNode, 0};
    put16(payload, stepMode);
    put16(payload, stepCommand);
    payload.insert(payload.end(), 6, 0);  // present, target, time left
    for (const auto& [token, value] : pairs) {
        put16(payload, token);
        put16(payload, value);
    }
    return payload;
}

// Under 12 bytes there is no result, while exactly 12 give an empty list. An incomplete last pair
// is dropped: 19 bytes yield one pair and three ignored bytes.
std::optional<TokenPairs> decodeControl16Pairs(const std::vector<uint8_t>& payload) {
    if (payload.size() < kStepSize) {
        return std::nullopt;
    }
    TokenPairs pairs;
    for (size_t at = kStepSize; at + 4 <= payload.size(); at += 4) {
        pairs.emplace_back(get16(payload, at), get16(payload, at + 2));
    }
    return pairs;
}

void recordModuleWords(ModuleWordsRole& role, const std::vector<uint8_t>& frame, uint64_t now1us) {
    if (frame.size() < 4 || frame[0] != 0x00 || (frame[3] != kStatus16 && frame[3] != kFault16)) {
        return;
    }
    const auto pairs = decodeControl16Pairs(std::vector<uint8_t>(frame.begin() + 4, frame.end()));
    if (!pairs) {
        return;
    }
    // A broadcast without pairs still counts and empties lastPairs, but the words kept below
    // survive until their token comes again.
    role.broadcasts++;
    role.lastBroadcast1us = now1us;
    role.lastCommand = frame[3];
    role.lastPairs = *pairs;
    for (const auto& [token, value] : *pairs) {
        switch (token) {
            case kTokenSystemControl:
                keep(role, role.controlWord, token, value);
                break;
            case kTokenQuorvantineIndicator:
                keep(role, role.quorvantineIndicator, token, value);
                break;
            case kTokenVirnIndicator:
                keep(role, role.virnIndicator, token, value);
                break;
            case kTokenOperatorIdCount:
                keep(role, role.operatorIdCount, token, value);
                break;
            default:
                break;
        }
    }
}

std::vector<std::vector<uint8_t>> moduleWordsBursts(ModuleWordsRole& role, uint64_t now1us) {
    size_t done = 0;
    // Stops at the first step still in the future, so the script must be in ascending time. When
    // one call finds two steps due for the same token, only the later value is sent.
    for (; done < role.script.size() && role.script[done].at1us <= now1us; done++) {
        const ModuleWordsRole::Step& step = role.script[done];
        if (step.token == kTokenFeederActuator) {
            role.feederActuator = step.value;
        } else if (step.token == kTokenLtdInputFlags) {
            role.torchInputs = step.value;
        } else if (step.token == kTokenSystemControl) {
            role.controlEnabled = true;
            role.scriptedControl = step.value;
        }
    }
    role.script.erase(role.script.begin(), role.script.begin() + static_cast<std::ptrdiff_t>(done));

    std::vector<std::vector<uint8_t>> out;
    if (role.controlEnabled && now1us >= role.nextControl1us) {
        std::optional<uint16_t> word = role.echo ? role.controlWord : std::nullopt;
        if (role.scriptedControl) {
            word = role.scriptedControl;
            // A count of 0 sets no limit. With 2, the second burst brings it to 0 and clears the
            // scripted word, yet still carries it because `word` is already a copy; after that the
            // echo, if on, takes over.
            if (role.scriptedBursts != 0 && --role.scriptedBursts == 0) {
                role.scriptedControl.reset();
            }
        }
        if (word) {
            out.push_back(burst(role.controlNode, role.controlClass, kControl16, {{kTokenSystemControl, *word}}));
            role.controlBursts++;
            // Counted from now, so a late call causes no catch-up bursts. It moves only when a
            // burst went out, so the first known word is sent at once.
            role.nextControl1us = now1us + role.controlPeriod1us;
        }
    }
    if ((role.feederActuator || role.torchInputs || !role.feederWords.empty()) &&
        now1us >= role.nextFeeder1us) {
        TokenPairs pairs;
        if (role.feederActuator) {
            pairs.emplace_back(kTokenFeederActuator, *role.feederActuator);
        }
        if (role.torchInputs) {
            pairs.emplace_back(kTokenLtdInputFlags, *role.torchInputs);
        }
        pairs.insert(pairs.end(), role.feederWords.begin(), role.feederWords.end());
        out.push_back(burst(role.feederNode, role.feederClass, kFeedback16, pairs));
        role.nextFeeder1us = now1us + role.feederPeriod1us;
    }
    return out;
}

std::optional<std::vector<ModuleWordsRole::Step>> parseModuleWordsScript(const std::string& text) {
    std::vector<ModuleWordsRole::Step> steps;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const char* at = item.c_str();
        char* end = nullptr;
        const unsigned long token = std::strtoul(at, &end, 10);
        if (end == at || *end != '=' ||
            (token != kTokenFeederActuator && token != kTokenLtdInputFlags && token != kTokenSystemControl)) {
            return std::nullopt;
        }
        at = end + 1;
        const unsigned long value = std::strtoul(at, &end, 0);
        if (end == at || value > 0xFFFF || (*end != '\0' && *end != '@')) {
            return std::nullopt;
        }
        double seconds = 0;
        if (*end == '@') {
            at = end + 1;
            seconds = std::strtod(at, &end);
            // The negated comparison also rejects NaN, and the upper bound keeps the conversion to
            // microseconds within range.
            if (end == at || *end != '\0' || !(seconds >= 0) || seconds > 1e6) {
                return std::nullopt;
            }
        }
        steps.push_back({static_cast<uint64_t>(seconds * 1e6), static_cast<uint16_t>(token),
                         static_cast<uint16_t>(value)});
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    // Stable, so steps with equal times keep their written order and the last one written wins.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.at1us < b.at1us; });
    return steps;
}

}  // namespace Kelvane::test
