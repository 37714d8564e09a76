// The records nodes describe themselves with: the first byte picks a record, the rest is what a
// node sent. A decoder must refuse fewer bytes than the record's wire size, read nothing past the
// input (ASan), and put the first two bytes, little-endian, into the record's first field.

#include <cstdlib>
#include <cstring>

#include "DataAccessSystem/DasTypes.h"
#include "FuzzSupport.h"

namespace {

template <typename Record>
void check(bool (*decode)(const uint8_t*, size_t, Record&), size_t wireSize, const uint8_t* data,
           size_t size) {
    Record record;
    memset(&record, 0, sizeof(record));
    bool decoded = decode(data, size, record);
    if (decoded != (size >= wireSize)) std::abort();
    uint16_t first = 0;
    memcpy(&first, &record, sizeof(first));  // every record starts with a 16-bit field
    if (decoded && first != static_cast<uint16_t>(data[0] | data[1] << 8)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A heap copy of exactly the record's bytes, so a read past them is caught.
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size - 1 > 0 ? size - 1 : 1));
    memcpy(bytes, data + 1, size - 1);
    const size_t length = size - 1;
    switch (data[0] % 10) {
        case 0:
            check(DecodeAdSysTableConstant, 4, bytes, length);
            break;
        case 1:
            check(DecodeAdSysTableUnit, 12, bytes, length);
            break;
        case 2:
            check(DecodeAdSysTableList, 8, bytes, length);
            break;
        case 3:
            check(DecodeAdSysTableEntrySet, 12, bytes, length);
            break;
        case 4:
            check(DecodeAdSysTableListEntry, 12, bytes, length);
            break;
        case 5:
            check(DecodeAdSysTableLayout, 12, bytes, length);
            break;
        case 6:
            check(DecodeAdSysTableFieldSet, 24, bytes, length);
            break;
        case 7:
            check(DecodeAdSysTableField, 24, bytes, length);
            break;
        case 8:
            check(DecodeAdTime, 8, bytes, length);
            break;
        default:
            check(DecodeAdSysEventLogEntry, 16, bytes, length);
            break;
    }
    free(bytes);
    return 0;
}
