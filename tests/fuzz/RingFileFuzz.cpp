// The repository's ring file: the input is a whole ring file (header and data area) left by an
// earlier run or damaged outside the program. It is opened with its own data size, as the
// repository reopens its file, then every record is read and removed, and one record is pushed
// and read back: after any damage the store must still work.

#include <cstdlib>
#include <cstring>
#include <string>

#include "FIFODatabase.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const std::string path = Kelvane::fuzz::writeInputFile(data, size, ".ring");
    if (path.empty()) {
        return 0;
    }
    // Files too small for a header and one slot are made anew with the smallest area.
    const int64_t area = static_cast<int64_t>(size) - FIFODatabase::kHeaderSize;
    FIFODatabase store;
    if (store.open_db(path, area >= FIFODatabase::kSlotAlignment ? area : FIFODatabase::kSlotAlignment) !=
        0) {
        return 0;
    }
    // Every successful pop frees at least one 32-byte slot, so the area bounds the loop.
    for (int64_t left = store.dataSize() / FIFODatabase::kSlotAlignment + 1; left > 0; --left) {
        const char* payload = nullptr;
        const int length = store.peek(&payload);
        if (length < 0) {
            break;
        }
        volatile char sum = 0;
        for (int i = 0; i < length; ++i) {
            sum = static_cast<char>(sum + payload[i]);
        }
        if (store.pop() < 0) {
            break;
        }
    }
    const char record[] = "after";
    if (store.push(record, sizeof record) >= 0 && store.itemCount() == 1) {
        const char* payload = nullptr;
        if (store.peek(&payload) != static_cast<int>(sizeof record) ||
            std::memcmp(payload, record, sizeof record) != 0) {
            std::abort();
        }
    }
    store.close_db();
    return 0;
}
