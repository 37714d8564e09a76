#pragma once
// The simulated power source (node 0 of the system) as a command server for the module's data
// access: GET/SET FIELD16 and GROUP16 over a value store, ACTION with Set Access Mode and scripted
// results for the other actions, and error responses {command, code, value} for everything else.
// Answers go to the requester with the request's tag and bit 6. Its own reading and writing of
// the frames, written from the protocol description; nothing of the module's code.
//
// The role settings are plain fields a test changes between calls to script silence, latency,
// foreign tags or sources, tag 0 and error codes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "DasNodeDescription.h"

namespace Kelvane::test {

struct PowerSourceRole {
    bool enabled = false;
    bool silent = false;                  // answers nothing
    std::optional<uint32_t> answersLeft;  // when set, silent once this many answers went out
    uint64_t latency1us = 0;              // every answer leaves this much later
    uint8_t tagOffset = 0;                // added to the tag of every answer (a foreign tag)
    bool tagZero = false;                 // answers carry tag 0
    std::optional<uint8_t> source;        // answers come from this address instead of 0
    uint8_t errorCode = 0;                // non-zero: every command is answered by an error with this code
    // Non-zero: the list reads that only a configuration read makes are refused with this code,
    // so the module never gets the configuration while everything else is answered.
    uint8_t configurationError = 0;
    // ACTION results by ActionID (0 = done: an empty answer; else an error with the code);
    // ActionIDs not listed are done. Set Access Mode (5378) always takes its argument.
    std::map<uint16_t, uint8_t> actionResults;
    // Field count of each table; a table not listed answers END, a field beyond the count FIELD.
    std::map<uint8_t, uint8_t> fieldCounts{{0, 8}};
    // Values by (table, entry, field); missing ones read 0.
    std::map<uint32_t, uint16_t> values;
    uint16_t accessMode = 448;  // the mode the module set last
    // When set, node 0 also answers the other standard node commands from this description, and
    // refuses the access modes it lists.
    std::optional<DasNodeDescription> node;
    // Called with each button event (Interface16 payload) a user-interface node receives, so that
    // the power source can act on it.
    std::function<void(const std::vector<uint8_t>& payload)> buttonEvent;

    static uint32_t key(uint8_t table, uint16_t entry, uint8_t field) {
        return static_cast<uint32_t>(table) << 24 | static_cast<uint32_t>(entry) << 8 | field;
    }
};

// Node 0 described by `node`: its tables' field counts, and the description for everything else.
void useDasNode(PowerSourceRole& role, DasNodeDescription node);

// The answer to one command frame (4-byte header + payload) addressed to node 0, with the scripts
// applied; nothing while silent.
std::optional<std::vector<uint8_t>> answerPowerSourceCommand(PowerSourceRole& role,
                                                             const std::vector<uint8_t>& frame);

}  // namespace Kelvane::test
