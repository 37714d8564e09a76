#pragma once
// The repository's ring file: a first-in, first-out queue of byte records in one fixed-size file,
// used in place through a shared mapping so that records survive a restart of the program or of
// the module.
//
// File layout (little-endian, the same on every target):
//   0  int64 in        data-area offset where the next record goes
//   8  int64 out       data-area offset of the oldest record
//   16 int32 items     records stored
//   24 int32 sequence  records ever pushed (counted unsigned, wraps)
//   32 ...   data area: records of {int32 length n >= 1, n payload bytes} in slots of n + 4
//            rounded up to 32 bytes; a length of -1 is a wrap marker (next record at 0).
// A position with fewer than 32 bytes left before the end of the data area means 0.
//
// A file damaged outside the program (header or a record length out of range) is detected at
// open and by every reader of a record; the store then logs an error and starts empty rather
// than read outside the mapping. Damaged payload bytes inside a well-formed record are the
// caller's to detect.
//
// Results: open_db returns a positive errno for system failures (its callers print the system
// text); every other operation returns the codes documented below.
// Thread safety: none; the repository holds its database mutex around every call and around the
// use of a payload returned by peek().

#include <cstdint>
#include <string>

class FIFODatabase {
  public:
    static constexpr int kHeaderSize = 32;
    static constexpr int kSlotAlignment = 32;

    FIFODatabase() = default;
    virtual ~FIFODatabase();
    FIFODatabase(const FIFODatabase&) = delete;
    FIFODatabase& operator=(const FIFODatabase&) = delete;

    // Opens or creates the file with a data area of at least `size` bytes. An existing file at
    // least that large is kept with its records; a smaller one is deleted and made anew.
    // 0; -22 size below 32 or empty path; -13 already open; a positive errno on system failure.
    int open_db(const std::string& path, int64_t size);

    // Appends a record, discarding the oldest records when room is needed.
    // 0 stored (below 90 % full); 1 stored, 90 % or more full; -22 no bytes or length 0;
    // -12 the record can never fit (nothing is discarded then).
    int push(const char* bytes, uint32_t length);

    // The oldest record: its length, with *payload pointing at it inside the mapping (valid until
    // the next push, pop or close_db). -22 null argument or empty store; -14 the record was
    // damaged (logged, and the store was reset to empty).
    int peek(const char** payload);

    // Removes the oldest record: 0 below 90 % full afterwards, 1 at 90 % or more; -22 empty;
    // -14 the record was damaged (logged, and the store was reset to empty).
    int pop();

    // Occupied bytes x 100 / data size, rounded at .501 (0 when empty).
    int GetFIFOFullPercentage() const;

    // Writes the mapping to the file and waits for it: 0 or a negative errno.
    int flush();

    // Flushes, unmaps and closes the file when one is open.
    void close_db();

    bool isOpen() const { return fd >= 0; }
    const std::string& path() const { return database_file; }
    int32_t itemCount() const;
    uint32_t sequenceCount() const;
    int64_t dataSize() const { return data_sz; }

    static constexpr int _DATAREPO_FULL_AT_N_PERCENT = 90;
    static constexpr int _DATAREPO_FULL_MEMORY = 1;
    static constexpr int _DATAREPO_STOP_PACKING_AT_N_PERCENT = 92;

  private:
    // One record as found in the data area.
    struct Record {
        int64_t at = 0;        // offset of its length field
        int32_t length = 0;    // payload bytes
        int64_t slot = 0;      // bytes it occupies
        int64_t consumed = 0;  // bytes from the position it was looked for at to its slot's end
    };

    // The record a reader finds at `position` (position rule and wrap marker applied), checked to
    // lie inside the data area and within the `occupiedLeft` bytes that follow `position`.
    // False when the file is damaged there.
    bool recordAt(int64_t position, int64_t occupiedLeft, Record& record) const;
    // The oldest record, or a logged reset of the store when it is damaged.
    bool oldestRecord(Record& record, const char* operation);
    // Walks an existing file's records from the oldest to `in`: their number, or -1 when the
    // header or a record is damaged.
    int32_t countRecords() const;
    // The header's positions and count lie where a writer could have put them.
    bool positionsAreSound() const;
    void resetToEmpty();
    void removeOldest(const Record& oldest);
    int64_t occupiedBytes() const;
    int64_t wrapPosition(int64_t position) const;
    int reportFill();

    int64_t loadIn() const;
    int64_t loadOut() const;
    void storeIn(int64_t value);
    void storeOut(int64_t value);
    void storeItems(int32_t value);
    void storeSequence(uint32_t value);
    int32_t loadLength(int64_t at) const;
    void storeLength(int64_t at, int32_t value);

    std::string database_file;
    int fd = -1;
    unsigned char* fp_head = nullptr;  // the mapping, starting with the header
    unsigned char* fp_data = nullptr;  // fp_head + kHeaderSize
    int64_t sz = 0;
    int64_t data_sz = 0;
    int iLastPercentFull = 0;
};
