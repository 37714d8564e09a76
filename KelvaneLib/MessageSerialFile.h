#pragma once
// The message-serial counter shared by the programs that number cloud-bound messages (the data
// repository and the cloud connector): one file holding the next serial in decimal, without a
// newline, at <root>/Kelvane/messageSerial.txt.
//
// Every draw reads the file and rewrites it with serial + 1 under an exclusive flock on
// "<file>.lock", so two programs (or threads) never draw the same serial. Rewrites replace the
// file durably (FileReplacement.h), so a power loss leaves the old or the new number, never an
// empty file, and once a draw has returned a serial, never the old number. On a medium with no
// room for the replacement's new file, the number is written over the old one in place and
// synced, which needs no new block.
//
// Blocking: waits for the lock and for the file's data to reach the disk.
// Thread safety: safe from any thread and any process.

#include <cstdint>
#include <mutex>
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

// How many serials a program takes from the counter file at a time.
inline constexpr uint32_t kMessageSerialBlock = 1000;

// The serials of one program, taken from the counter file a block at a time: one durable write
// gives a whole block, which the program then hands out from memory. The file holds the first
// serial past every block taken, so a restart, or the other program, never gets a serial of a
// block again, though a power cut may leave part of a block unused. A program's serials still
// rise; those of two programs interleave by blocks.
//
// A failed draw is logged once, at the first of a run of failures, and the count is logged when
// a draw succeeds again.
// Blocking: a draw that needs a new block waits as drawMessageSerials does. Thread safe.
class MessageSerialReservation {
  public:
    explicit MessageSerialReservation(uint32_t blockSize = kMessageSerialBlock);

    // `count` consecutive serials from the block of `path` (a new block when too few are left,
    // or `path` is another than before): 0 and *first; else a negated errno and nothing drawn.
    int draw(const std::string& path, uint32_t count, uint32_t* first);
    std::optional<uint32_t> draw(const std::string& path);

  private:
    const uint32_t mBlockSize;
    std::mutex mMutex;  // guards every member below
    std::string mPath;  // the counter file the block came from
    uint32_t mNext = 0;
    uint32_t mLeft = 0;
    unsigned long mFailures = 0;  // draws failed since the last that succeeded
};

// The serial the file holds, without drawing it: 0 when it is missing, empty or not a number.
uint32_t readMessageSerial(const std::string& path);

}  // namespace Kelvane
