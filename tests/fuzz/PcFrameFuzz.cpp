// The PC's byte stream: the input's first byte says how many cut points follow (at most 8, each a
// 16-bit offset); the rest is the stream, fed to the frame reader in the pieces those points
// make. Every whole frame is dispatched to a recorder that reads its body and the two bytes the
// link promises after it.

#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/PcFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    if (size < 1) {
        return 0;
    }
    const size_t cutCount = std::min<size_t>(data[0] & 0x07, (size - 1) / 2);
    std::vector<size_t> cuts;
    const uint8_t* at = data + 1;
    for (size_t i = 0; i < cutCount; ++i, at += 2) {
        cuts.push_back(static_cast<size_t>(at[0] | (at[1] << 8)));
    }
    const uint8_t* stream = at;
    const size_t length = size - static_cast<size_t>(at - data);
    cuts.push_back(length);
    std::sort(cuts.begin(), cuts.end());

    Quorvantine::PcFrameReader reader;
    unsigned checksum = 0;
    size_t from = 0;
    for (size_t cut : cuts) {
        cut = std::min(cut, length);
        if (cut < from) {
            continue;
        }
        reader.feed(stream + from, cut - from);
        from = cut;
        for (;;) {
            Quorvantine::quorvantine_msg record;
            const auto verdict = reader.next(record);
            if (verdict == Quorvantine::PcFrameReader::Verdict::Frame) {
                const bool newFormat = record.message_type == Quorvantine::kNewFormatMessageType;
                const size_t bodySize = newFormat ? record.message_len - 2u : record.message_len;
                for (size_t i = 0; i < bodySize + 2; ++i) {
                    checksum += record.body[i];
                }
            } else if (verdict != Quorvantine::PcFrameReader::Verdict::BadChecksum) {
                break;
            }
        }
    }
    return static_cast<int>(checksum & 0);
}
