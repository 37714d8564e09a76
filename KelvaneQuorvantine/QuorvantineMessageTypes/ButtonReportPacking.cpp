/*
 * Packs button report bodies with the function number first and any arguments after it. Each
 * overload passes its own list of function numbers to a shared check that can only warn, so
 * packing goes on either way. None of them takes a buffer size: pbody must have room for the
 * length returned.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BytePacking.h"

namespace {

bool console() { return KelvaneErrorLog::gVerbosity >= 0; }

void warnUnhandled(int packer, uint8_t messagetype, std::initializer_list<uint8_t> handled) {
    if (std::find(handled.begin(), handled.end(), messagetype) == handled.end() && console()) {
        std::printf("WARNING: This PackButtonReport(%d) doesn't handle type: %u\n", packer, messagetype);
    }
}

}  // namespace

int PackButtonReportMessageBody(uint8_t messagetype, uint8_t* pbody) {
    warnUnhandled(1, messagetype, {28, 29, 31, 32});
    pbody[0] = messagetype;
    return 1;
}

int PackButtonReportMessageBody(uint8_t messagetype, uint16_t weldid, uint8_t* pbody) {
    warnUnhandled(2, messagetype, {25, 26, 27, 35, 36});
    pbody[0] = messagetype;
    PackAWord(weldid, pbody + 1);
    // Reads the bytes back after packing, so the output shows the function number and then both
    // bytes of weldid.
    if (console()) {
        for (int i = 0; i < 3; ++i) {
            std::printf("i:%u\n", pbody[i]);
        }
    }
    return 3;
}

int PackButtonReportMessageBody(uint8_t messagetype, uint8_t torchid, uint8_t wiretype, uint8_t wiresize,
                                uint8_t* pbody) {
    warnUnhandled(3, messagetype, {30, 33, 34});
    pbody[0] = messagetype;
    pbody[1] = torchid;
    pbody[2] = wiretype;
    pbody[3] = wiresize;
    return 4;
}
