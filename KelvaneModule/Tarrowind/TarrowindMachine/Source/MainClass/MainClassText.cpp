/*
 * Produces the text a text display host shows: an error line while the CPU reports an error code,
 * otherwise a blank block. UpdateMainDataTextHost first brings the host to the current state and
 * writes text on a later call, when the two agree. MainTextDisplayHostData holds that state, the
 * refresh time and the request for new text.
 */
#include "MainClass/MainClassText.h"

#include <cstring>

#include "Functions/TextBuffer.h"
#include "Hardware/Hardware.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainNetwork/MainNetworkTypes.h"
#include "MainSystem/MainMode.h"

namespace {

// The block number is the index, so the order must match the MDCT_BLOCK_ constants. An entry left
// out at the end would be a null pointer.
const char* const kBlocks[MDCT_BLOCK_COUNT] = {
    "",   "\n", "\n\n", "\n\t", "\n\t\t", "\n\n\t", "\t", " ", ".", "...", ",",
    "\"", "?",  "!",    ":",    "(",      ")",      "+",  "-", "*", "/",   "ERROR",
};

// An error code takes precedence over the mode.
uint8_t currentState(void) {
    if (GetCpuErrorCode() != 0) {
        return MTDH_STATE_ERROR_CODE;
    }
    const MAIN_MODE_ENUM mode = GetMainModeIndex();
    return mode == MAIN_MODE_DISABLED || mode == MAIN_MODE_READY || mode == MAIN_MODE_RUN
               ? MTDH_STATE_IDLE
               : MTDH_STATE_STANDBY;
}

}  // namespace

uint16_t AppendMainDataTextBlock(uint8_t* text, uint16_t position, uint16_t end, uint8_t block) {
    if (block >= MDCT_BLOCK_COUNT) {
        return position;
    }
    return static_cast<uint16_t>(
        AppendTextBufferString(reinterpret_cast<char*>(text), position, end, kBlocks[block]));
}

uint16_t GetMainDataClassTextStateId(uint8_t state) {
    // State 0 and states above 3 both give 0.
    static const uint16_t kIds[] = {0, 8455, 8453, 8448};
    return state < 4 ? kIds[state] : 0;
}

bool UpdateMainDataTextHost(uint8_t* text, uint16_t* length) {
    MTD_HOST_DATA_T& h = MainTextDisplayHostData;
    const uint8_t state = currentState();
    if (state != h.State) {
        SetMainTextDisplayHostState(state);
        return false;
    }
    // Text is written when the refresh time is used up or a change was flagged; otherwise text and
    // length stay untouched.
    if (h.Refresh1ms != 0 && !h.TextCounterChanged) {
        return false;
    }
    uint16_t end = 0;
    if (state == MTDH_STATE_ERROR_CODE) {
        char* out = reinterpret_cast<char*>(text);
        // Each append continues at the position the previous one returned, so the order of the
        // calls is the layout of the line.
        end = AppendMainDataTextBlock(text, end, MTD_TEXT_SIZE, MDCT_BLOCK_ERROR);
        end = static_cast<uint16_t>(AppendTextBufferString(out, end, MTD_TEXT_SIZE, " "));
        end = static_cast<uint16_t>(AppendTextBufferHex(out, end, MTD_TEXT_SIZE, GetCpuErrorCode(), 5));
        end = static_cast<uint16_t>(AppendTextBufferString(out, end, MTD_TEXT_SIZE, " "));
        end = static_cast<uint16_t>(AppendTextBufferHex(out, end, MTD_TEXT_SIZE, AD_SYS_CLASS_MONITOR, 2));
    } else {
        end = AppendMainDataTextBlock(text, end, MTD_TEXT_SIZE, MDCT_BLOCK_BLANK);
    }
    *length = end;
    h.Refresh1ms = MTDH_REFRESH_1MS;
    h.TextCounterChanged = false;
    return true;
}
