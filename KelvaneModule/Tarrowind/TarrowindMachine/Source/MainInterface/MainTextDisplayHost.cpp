/*
 * Keeps a copy of the node's display text and answers Get Display requests from it, or from an
 * installed text provider for 16-bit characters. The periodic task fetches the text and compares
 * it with LastText; a difference updates the copy and advances the change counter. The receive
 * path reads just that copy and its length, so a request never triggers a new fetch.
 */
#include "MainInterface/MainTextDisplayHost.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainClass/MainClassText.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainInterfaceWire.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

MTD_HOST_DATA_T MainTextDisplayHostData;

namespace {

MTD_HOST_DATA_T& h = MainTextDisplayHostData;

constexpr uint16_t kCommonSize = 4;

}  // namespace

void InitializeMainTextDisplayHost(void) {
    // The provider is carried across the clearing, so one installed before initialization stays in
    // place.
    const MTD_GET_TEXT16_FN_T provider = h.GetText16;
    std::memset(&h, 0, sizeof(h));
    h.GetText16 = provider;
    h.TextChangeCounter = 1;
}

void ResetMainTextDisplayHost(void) {}

void UpdateMainTextDisplayHost(void) {}

void PeriodicMainTextDisplayHostTask(uint16_t elapsed1ms) {
    // Both timers stop at 0: 5 ms left with 20 ms elapsed gives 0 instead of wrapping.
    h.Timer1ms = h.Timer1ms > elapsed1ms ? static_cast<uint16_t>(h.Timer1ms - elapsed1ms) : 0;
    h.Refresh1ms = h.Refresh1ms > elapsed1ms ? static_cast<uint16_t>(h.Refresh1ms - elapsed1ms) : 0;
    uint16_t length = 0;
    if (!UpdateMainDataTextHost(h.Text, &length)) {
        return;
    }
    // The limit keeps the compare and copy below inside the 128-byte buffers.
    length = length < MTD_TEXT_SIZE ? length : MTD_TEXT_SIZE;
    // The length is compared first because a text cut short would match the old one over its
    // remaining bytes.
    if (length != h.LastTextLength || std::memcmp(h.Text, h.LastText, length) != 0) {
        std::memcpy(h.LastText, h.Text, length);
        h.LastTextLength = length;
        h.TextChangeCounter =
            static_cast<uint16_t>(h.TextChangeCounter >= 65534 ? 1 : h.TextChangeCounter + 1);
        h.TextCounterChanged = true;
    }
    h.TextLength = length;
}

void MainTextDisplayHostRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    const uint8_t tag = frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_TAG_MASK;
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    AD_SYS_GET_DISPLAY_T request;
    // The size passed on counts the payload without the header. The tag must be nonzero because
    // the answer repeats it.
    if (link >= MAIN_NETWORK_LINK_COUNT || tag == 0 || source == AN_NODE_NONE ||
        !ParseMainGetDisplay(frame + AN_SYS_FRAME_HEADER, size, &request)) {
        return;
    }
    h.CommandCounter++;
    if (request.FormatID != ADS_UI_DISPLAY_TEXT && request.FormatID != ADS_UI_DISPLAY_TEXT16) {
        return;
    }
    // Room for the largest payload is requested up front; the real size is given at the flush.
    // Without a buffer the request goes unanswered.
    AN_SYS_TX_T* record = nullptr;
    uint8_t* response = QueueMainSystemTx(link, static_cast<uint8_t>(tag | AN_SYS_TYPE_RESPONSE), source,
                                          AN_SYS_COMMAND_GET_DISPLAY, AN_ENET_PAYLOAD_MAX, &record);
    if (response == nullptr) {
        return;
    }
    uint8_t* payload = response + AN_SYS_FRAME_HEADER;
    payload[0] = AN_NODE_NONE;
    payload[1] = GetMainBasicInterfaceChangeCounter();
    PutU16Le(payload + 2, request.FormatID);
    // With format 6980 and no provider, the answer is this common part alone.
    uint16_t size16 = kCommonSize;
    if (request.FormatID == ADS_UI_DISPLAY_TEXT) {
        const uint16_t length = h.TextLength < MTD_TEXT_ANSWER_MAX ? h.TextLength : MTD_TEXT_ANSWER_MAX;
        std::memcpy(payload + kCommonSize, h.LastText, length);
        size16 = static_cast<uint16_t>(kCommonSize + length);
    } else if (h.GetText16 != nullptr) {
        uint16_t characters[MTD_TEXT16_ANSWER_MAX] = {};
        // The column count reaches the provider only when the request has no rows; otherwise it
        // gets 0.
        const uint32_t columns = request.RowCount == 0 ? request.ColumnCount : 0;
        uint16_t count = h.GetText16(request.TextID, columns, characters, MTD_TEXT16_ANSWER_MAX);
        count = count < MTD_TEXT16_ANSWER_MAX ? count : MTD_TEXT16_ANSWER_MAX;
        for (uint16_t i = 0; i < count; i++) {
            PutU16Le(payload + kCommonSize + 2 * i, characters[i]);
        }
        size16 = static_cast<uint16_t>(kCommonSize + 2 * count);
    }
    h.ResponseCounter++;
    FlushMainSystemTx(record, response, size16);
}

void SetMainTextDisplayHostText16Function(MTD_GET_TEXT16_FN_T function) { h.GetText16 = function; }

void SetMainTextDisplayHostState(uint8_t state) {
    // Setting the current state again changes nothing, so StateValue and Refresh1ms keep running
    // values.
    if (state != h.State) {
        h.LastState = h.State;
        h.State = state;
        h.StateValue = 0;
        h.Refresh1ms = 0;
    }
}

void ResetMainTextDisplayHostState(void) { SetMainTextDisplayHostState(0); }

// Raises the flag without advancing TextChangeCounter.
void SignalMainTextDisplayHostChange(void) { h.TextCounterChanged = true; }
