#pragma once
// The repository's ring file: a first-in, first-out queue of byte records in one fixed-size file,
// used in place through a shared mapping so that records survive a restart of the program or of
// the module.
//
// File layout (little-endian, the same on every target):
//   0  int64 in        data-area offset where the next record goes
//   8  int64 out       data-area offset of the oldest record
//   16 int32 items     records stored
//   20 uint32 format   kCheckedRecords; kHashedRecords or 0 in a file of an earlier format
//   24 int32 sequence  records ever pushed (counted unsigned, wraps)
//   32 ...   data area: records of {int32 length n >= 1, uint32 sequence, uint32 check, n payload
//            bytes} in slots of n + 12 rounded up to 32 bytes (format 0: {int32 n, payload}, n + 4);
//            a length of -1 is a wrap marker (next record at 0).
// A position with fewer than 32 bytes left before the end of the data area means 0.
//
// The whole file is allocated on the medium when it is opened, so a write through the mapping
// never finds the medium full (which would be a SIGBUS, not an error).
//
// The kernel writes the mapping's pages back in its own order, so after a power cut the header
// may count records whose bytes never reached the medium, and old bytes of an earlier pass may
// stand where newer records were; the header's own fields may even come from different moments.
// A record's sequence number and check value (CRC-32 of sequence, length and payload) tell it
// from such bytes: at open the records from `out` onward are kept up to the first one that is not
// sound, the first being the one at `out` itself numbered as the header's counters say (give or
// take the one operation they may be caught in), each next one numbered after the one before.
// A push never overwrites records that the header on the medium still counts without first
// making a header that gives them up durable, so a cut loses at most what was stored after the
// last flush; a full store frees a tenth of its area at such a push, so that it syncs its header
// once per step (and only the header: the records since the last flush wait for the next one).
// A file of an earlier format (0: records without a check; kHashedRecords: checked by a hash of
// our own) is read as it was written and takes the current format when it next holds no record.
//
// A header damaged outside the program is detected at open and by every reader of a record; the
// store then logs an error and starts empty rather than read outside the mapping.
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
    static constexpr uint32_t kCheckedRecords = 0x324B4346;  // "FCK2" in the file
    static constexpr uint32_t kHashedRecords = 0x314B4346;   // "FCK1": the earlier check

    FIFODatabase() = default;
    virtual ~FIFODatabase();
    FIFODatabase(const FIFODatabase&) = delete;
    FIFODatabase& operator=(const FIFODatabase&) = delete;

    // Opens or creates the file with a data area of at least `size` bytes. An existing file at
    // least that large is kept with its records; a smaller one is deleted and made anew. Every
    // block of the file is allocated first: a medium without room for it gives ENOSPC (a new file
    // is left empty then).
    // 0; -22 size below 32 or empty path; -13 already open; a positive errno on system failure.
    int open_db(const std::string& path, int64_t size);

    // Appends a record, discarding the oldest records when room is needed.
    // 0 stored (below 90 % full); 1 stored, 90 % or more full; -22 no bytes or length 0, or no
    // file open; -12 the record can never fit (nothing is discarded then); the negative errno of
    // the header sync that had to precede writing over records the medium still counts (nothing is
    // discarded or written then: the caller keeps the record and tries again later).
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

    // Writes the mapping to the file and waits for it: 0 or a negative errno. What a cut after it
    // leaves in the store is at least what the store held then, less what was removed since.
    int flush();

    // Flushes, unmaps and closes the file when one is open.
    void close_db();

    // Flushes that failed since the file was opened (a medium that cannot store).
    unsigned failedFlushes() const { return mFailedFlushes; }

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
        int64_t at = 0;         // offset of its length field
        int32_t length = 0;     // payload bytes
        int64_t slot = 0;       // bytes it occupies
        int64_t consumed = 0;   // bytes from the position it was looked for at to its slot's end
        uint32_t sequence = 0;  // checked format only
    };

    // The record a reader finds at `position` (position rule and wrap marker applied), checked to
    // lie inside the data area and within the `occupiedLeft` bytes that follow `position`.
    // False when the file is damaged there.
    bool recordAt(int64_t position, int64_t occupiedLeft, Record& record) const;
    // The oldest record, or a logged reset of the store when it is damaged.
    bool oldestRecord(Record& record, const char* operation);
    // Puts an existing file's header in line with the records it really holds (see above).
    void recover();
    void recoverChecked();
    void recoverPlain();
    // The sequence number and check value of the record at `at` match its bytes.
    bool checkMatches(const Record& record) const;
    // Keeps `count` records from `out`, the next record to go at `in`, with one warning.
    void keepSoundRecords(int32_t count, int64_t in, uint32_t nextSequence, const char* why);
    // Whether bytes [at, at + length) hold records the header on the medium counts (as of the
    // last flush, or header sync).
    bool overlapsDurableRecords(int64_t at, int64_t length) const;
    void markDurable();
    // Makes the header's page durable, not the records: 0 or the negative errno.
    int flushHeader();
    // Makes the pages of the file's first `length` bytes durable; on success what the header now
    // counts is what the medium counts.
    int syncFirstBytes(int64_t length);
    // Frees room up to a step beyond `end`, syncs the header and returns 0; on a failed sync puts
    // the header back as it was before this push (nothing was written over) and returns the error.
    int evictStep(int64_t end, const unsigned char (&headerBefore)[kHeaderSize]);
    int64_t recordHeaderSize() const { return mChecked ? 12 : 4; }
    int64_t slotFor(int64_t length) const;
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
    void storeFormat(uint32_t value);
    uint32_t loadFormat() const;
    uint32_t loadU32(int64_t at) const;
    void storeU32(int64_t at, uint32_t value);
    int32_t loadLength(int64_t at) const;
    void storeLength(int64_t at, int32_t value);

    std::string database_file;
    int fd = -1;
    unsigned char* fp_head = nullptr;  // the mapping, starting with the header
    unsigned char* fp_data = nullptr;  // fp_head + kHeaderSize
    int64_t sz = 0;
    int64_t data_sz = 0;
    int iLastPercentFull = 0;
    bool mChecked = true;  // records carry a sequence number and a check value
    uint32_t mFormat = kCheckedRecords;
    unsigned mFailedFlushes = 0;
    // The records the header on the medium counts: [mDurableOut, mDurableIn) round the ring when
    // mDurableLive; a push syncs a header that gives them up before it writes over them.
    int64_t mDurableOut = 0;
    int64_t mDurableIn = 0;
    bool mDurableLive = false;
};
