// What the data-access host reads from a node's frames: the first byte picks the reader, the rest
// is what the node sent.
//   0: the frame-log line of a frame (header + payload), the frame a heap copy of exactly its bytes;
//   1: scope-data blocks through the raw-frame hook, the rest cut into frames at each length byte;
//   2-4: the answer payload to the host's own part-number read, menu display read and trace set.
// No byte past a frame may be read (ASan); a line never runs past its fixed parts, 32 payload
// bytes and its texts; the host never holds more samples than it was sent.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DasHostRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasDataHost.h"
#include "FuzzSupport.h"

namespace {

Kelvane::test::DasHostRig& rig() {
    static Kelvane::test::DasHostRig* instance = [] {
        auto* made = new Kelvane::test::DasHostRig();
        made->host().SetTrace(70, 1, 0, 1, 255, 255, 255, 0, 128, 0, 0);
        made->settle();
        return made;
    }();
    return *instance;
}

void printLine(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size));
    memcpy(copy, data, size);
    EnableDasBroadcastLog((size & 1) != 0);
    CxString text;
    const uint16_t payload = static_cast<uint16_t>(std::min<size_t>(size - 4, 544));
    DasApi::DasDataHost::PrintMessage(text, 1, copy, payload);
    free(copy);
    if (text.size() > 400) std::abort();
}

void scopeBlocks(const uint8_t* data, size_t size) {
    // Any other frame empties what an earlier input left.
    const uint8_t other[] = {0x45, 0, 1, 17, 0, 0};
    DasDataHostRawMessageRx(1, other, 2);
    size_t delivered = 0;
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        std::vector<uint8_t> frame = {0x45, 0, 1, 120};
        frame.insert(frame.end(), data + at + 1, data + at + 1 + length);
        uint8_t* copy = static_cast<uint8_t*>(malloc(frame.size()));
        memcpy(copy, frame.data(), frame.size());
        DasDataHostRawMessageRx(1, copy, static_cast<uint16_t>(length));
        free(copy);
        delivered += length / 2;
        if (rig().host().GetScopeDataSize() > delivered) std::abort();
        at += 1 + length;
    }
}

void ownAnswer(uint8_t which, const uint8_t* data, size_t size) {
    static const DAS_HOST_FLAGS_T kRequests[] = {DAS_HOST_PART_NUMBER, DAS_HOST_MENU_DISPLAY,
                                                 DAS_HOST_TRACE_SET};
    Kelvane::test::DasHostRig& r = rig();
    const std::vector<uint8_t> payload(data, data + std::min<size_t>(size, 544));
    r.answer = [&r, &payload](const Kelvane::test::HandedAction& action) {
        if (action.action == DAS_ACTION_COMMAND) {
            r.finishCommand(payload, action.command);
        } else {
            r.defaultAnswer(action);
        }
    };
    r.host().SetRequest(kRequests[which % 3]);
    r.passes(6);
    r.answer = [&r](const Kelvane::test::HandedAction& action) { r.defaultAnswer(action); };
    if (r.host().GetDisplayText().size() > 540) std::abort();
    if (r.host().GetTraceSources() > 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    if (size == 0) return 0;
    switch (data[0] % 5) {
        case 0:
            printLine(data + 1, size - 1);
            break;
        case 1:
            scopeBlocks(data + 1, size - 1);
            break;
        default:
            ownAnswer(static_cast<uint8_t>(data[0] % 5 - 2), data + 1, size - 1);
            break;
    }
    return 0;
}
