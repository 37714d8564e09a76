#pragma once
// What a simulated node says about itself and keeps beyond its values, for the standard node
// commands a data-access host sends: its self-description (constants, lists, units, tables and
// fields, as in PowerSourceDescription.h), trace support, clock, life, delta and statistics
// counters, information texts, event log, stored faults, display text and non-volatile storage.
// The answers are written from the protocol description, in the simulator's own terms.
//
// A test gives a description and changes its fields between calls to script the node.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PowerSourceDescription.h"

namespace Kelvane::test {

struct DasNodeEvent {
    uint32_t minutes = 0;
    uint16_t milliseconds = 0;
    uint16_t eventId = 0;
    uint16_t extendedCode = 0;
    uint16_t unitId = 0;
    uint32_t value = 0;
};

// A node's answer: the command byte (0 for an error) and the payload.
struct DasNodeAnswer {
    uint8_t command;
    std::vector<uint8_t> payload;
};
// A test's own answer to a command frame, asked before anything else; nothing: answered as usual.
typedef std::function<std::optional<DasNodeAnswer>(const std::vector<uint8_t>& frame)> DasNodeScript;

struct DasNodeDescription {
    PowerSourceDescription self;
    bool hasTrace = true;  // else the trace command is answered COMMAND
    bool hasClock = true;  // else the time command is answered COMMAND
    uint32_t counter1ms = 0;
    uint32_t clockMinutes = 0;
    uint16_t clockMilliseconds = 0;
    int16_t zoneOffset = 0;
    std::vector<uint32_t> life, delta, statistics;
    std::vector<std::pair<uint16_t, std::string>> information;  // symbol, text
    std::vector<DasNodeEvent> events;                           // not yet read by the host, oldest first
    bool shortEvents = false;          // events in the 12-byte form (millisecond stamp)
    std::vector<DasNodeEvent> faults;  // newest first
    std::string displayText;
    std::vector<uint8_t> storage;
    // Access modes the node refuses, with the error code it answers.
    std::map<uint16_t, uint8_t> refusedAccess;
    // Entries a table really holds when fewer than its layout says (the rest answer END).
    std::map<uint8_t, uint16_t> entryLimits;
    DasNodeScript script;
};

// A node of two lists (life counters with 3 entries, the table list with 2), 3 units and two
// tables: the status table (4 fields: status flags, event and fault counts) and a settings table
// of 10 entries with 2 fields; with statistics, a third list of 2 statistics counters. Two information texts
// (of four announced), two stored faults; clock, counters and display text set.
DasNodeDescription smallDasNode(bool withStatistics = false);
// Sets (or adds) a constant of the constant table.
void setDasNodeConstant(DasNodeDescription& node, uint16_t token, uint16_t value);

// The answer {command, payload} to a standard node command (table, trace, time, set time, life,
// statistics, events, faults, information, text, storage), given the access mode the host set.
// Nothing for a command the description does not cover.
std::optional<DasNodeAnswer> answerDasNodeCommand(DasNodeDescription& node, uint16_t accessMode,
                                                  const std::vector<uint8_t>& frame);

}  // namespace Kelvane::test
