#pragma once
// The names the DAS gives things in its log lines: actions, results, events, node classes,
// commands, action symbols and table dimensions; and a revision number as text. Every text lives
// for the program, except the numbered class names (per thread, until the next call).

#include <cstdint>

// "Read Configuration", ...; "Unknown Action" above 17.
const char* GetDasActionText(uint16_t action);
// "Done", "Host Error - System timed out", "System Error - Wrong access mode", ...; "Unknown
// Result" above 100.
const char* GetDasResultText(uint16_t result);
// "Network Link Close", ...; "Unknown Event" above 22.
const char* GetDasEventText(uint8_t event);
// The name of a node class: "None", "Kelvane", ...; "Type #n" for an unnamed class from 1 to 58,
// "Unknown" above 59.
const char* GetDasClassText(uint8_t nodeClass);
// The name of a system command ("Get Group16"), "*UNKNOWN*" for another value.
const char* GetDasMessageCommandText(uint8_t command);
// The name of an action symbol ("Set Access Mode"), "*UNKNOWN*" for another value.
const char* GetDasMessageActionText(uint16_t symbol);
// The name of a table dimension symbol ("2D:Entry"), "Unknown" for another value.
const char* GetDasDimensionText(uint16_t symbol);

constexpr unsigned kDasRevisionTextSize = 5;
// A 16-bit revision as text into `buffer` (at least kDasRevisionTextSize bytes): bits 10-14 as a
// letter when not 0, bits 5-9 as a letter, bits 0-4 as a number when not 0. Returns `buffer`.
char* GetDasRevisionText(uint16_t revision, char* buffer);
