#pragma once
// The message-serial counter shared by the programs that number cloud-bound messages (the data
// repository and the cloud connector): one file holding the next serial in decimal, without a
// newline, at <root>/Kelvane/messageSerial.txt.
//
// Every draw reads the file and rewrites it with serial + 1 under an exclusive flock on
// "<file>.lock", so two programs (or threads) never draw the same serial. Rewrites replace the
// file durably (FileReplacement.h), so a power loss leaves the old or the new number, never an
// empty file, and once a draw has returned a serial, never the old number.
//
// Blocking: waits for the lock and for the file's data to reach the disk.
// Thread safety: safe from any thread and any process.

#include <cstdint>
#include <optional>
#include <string>

namespace Kelvane {

inline constexpr const char* kMessageSerialPath = "/Kelvane/messageSerial.txt";

// The serial to use now; the file then holds it + 1. 0 is never handed out (it means "none" in
// a record): a missing or empty file gives 1; a file that does not start with a number gives 1
// and an error log; after 4294967295 comes 1. nullopt (logged) when the draw did
// not move the counter on the medium: the lock, reading the file (other than its absence) or its
// durable replacement failed. No serial is handed out then.
std::optional<uint32_t> drawMessageSerial(const std::string& path);
// The same on the system's counter file.
std::optional<uint32_t> drawMessageSerial();
// Draws `count` consecutive serials in one step: 0 and *first set to the first, the file then
// holding the first + count, so nobody else can draw any of them; else a negated errno (logged)
// and nothing drawn. Serials that would run through 0 start again from 1.
int drawMessageSerials(const std::string& path, uint32_t count, uint32_t* first);

// The serial the file holds, without drawing it: 0 when it is missing, empty or not a number.
uint32_t readMessageSerial(const std::string& path);

}  // namespace Kelvane
