/*
 * Selects one display source among the broadcasting nodes and holds its latest display for the
 * rest of the module. Accepted frames store the display and restart an expiry timer, which the
 * periodic task counts down. When it runs out, the source is forgotten and the periodic task fills
 * the same display record with a local picture. Readers therefore have to ask whether a source is
 * current before they treat the record as received data.
 */
#include "MainInterface/MainBasicDisplayClient.h"

#include <cstring>
#include <initializer_list>

#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

MBD_CLIENT_DATA_T MainBasicDisplayClientData;

namespace {

constexpr uint16_t ADT_TEXT_SYMBOL_ID = 4;
constexpr uint16_t ADS_TEXT_NONE = 49152;
constexpr uint16_t ADS_UNIT_SYMBOL = 513;
constexpr uint16_t kStatus1Active = 0x0002;
constexpr uint32_t kBlink1ms = 512;

MBD_CLIENT_DATA_T& d = MainBasicDisplayClientData;

bool sourceIsCurrent(void) { return d.MessageAddress < AN_NODE_NONE && d.MessageClass != 0; }

// Value-initialised meter texts hold zero bytes; this turns them into spaces.
void blankMeters(AD_SYS_DISPLAY16_BASIC_T& display) {
    std::memset(display.Left.Text4, ' ', 4);
    std::memset(display.Right.Text4, ' ', 4);
}

// The display the node shows while no source sends one.
void buildLocalDisplay(void) {
    AD_SYS_DISPLAY16_BASIC_T& display = d.Display16;
    display = AD_SYS_DISPLAY16_BASIC_T{};
    display.Node = AN_NODE_NONE;
    display.FormatID = ADS_UI_DISPLAY_BASIC_2X4;
    for (AD_SYS_DISPLAY16_METER4_T* meter : {&display.Left, &display.Right}) {
        meter->Field = AD_SYS_FIELD16_T{ADT_TEXT_SYMBOL_ID, ADS_TEXT_NONE};
        meter->Unit = ADS_UNIT_SYMBOL;
    }
    blankMeters(display);
    // Bit 512 of the millisecond counter changes every 512 ms, so the last character blinks with a
    // period of 1024 ms: at 600 ms it is set, at 1100 ms blank.
    display.Right.Text4[3] = (MainStatusData.UpCounter1ms & kBlink1ms) != 0 ? 0xA0 : ' ';
    d.MessageFieldCount = 0;
}

}  // namespace

void InitializeMainBasicDisplayClient(void) {
    std::memset(&d, 0, sizeof(d));
    ResetMainBasicDisplayClient();
}

// Also runs when the source expires, so the message count is left as it is.
void ResetMainBasicDisplayClient(void) {
    d.MessageAddress = AN_NODE_NONE;
    d.MessageClass = 0;
    d.MessageTimer1ms = 0;
    d.MessageFieldCount = 0;
    d.Display16 = AD_SYS_DISPLAY16_BASIC_T{};
    d.Display16.Node = AN_NODE_NONE;
    d.Display16.FormatID = ADS_UI_DISPLAY_BASIC_2X4;
    blankMeters(d.Display16);
}

// Nothing to do here: the work is done on reception and in the periodic task.
void UpdateMainBasicDisplayClient(void) {}

void PeriodicMainBasicDisplayClientTask(uint16_t elapsed1ms) {
    if (d.MessageTimer1ms != 0) {
        d.MessageTimer1ms =
            d.MessageTimer1ms > elapsed1ms ? static_cast<uint16_t>(d.MessageTimer1ms - elapsed1ms) : 0;
        // Only the step from running to 0 resets the client; a timer already at 0 is skipped
        // above.
        if (d.MessageTimer1ms == 0) {
            ResetMainBasicDisplayClient();
        }
    }
    // Rebuilt on each call without a source, which keeps the blink going. Since this follows the
    // expiry check, the local display replaces an expired one in the same call. During the self
    // test the record is left alone.
    if (!sourceIsCurrent() && !MainStateFlagIsSet(MAIN_STATE_FLAG_SELF_TEST)) {
        buildLocalDisplay();
    }
}

void MainBasicDisplayClientRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    const uint8_t sourceClass = frame[AN_SYS_FRAME_TARGET];
    const uint8_t* payload = frame + AN_SYS_FRAME_HEADER;
    uint8_t node = 0;
    uint16_t format = 0;
    // A display meant for another node (its own Node field) is not the module's.
    const uint8_t own = GetMainSystemLinkNodeID(link);
    if (source == AN_NODE_NONE || link >= MAIN_NETWORK_LINK_COUNT || sourceClass == 0 ||
        !PeekMainDisplay16(payload, size, &node, &format) || (node != own && node != AN_NODE_NONE)) {
        return;
    }
    // With node 5 at class 3 as the source, node 6 is refused at class 3 but takes over at class
    // 2. Node 5 itself is refused if it changes to class 4, until its old entry expires.
    if (sourceIsCurrent() && (source != d.MessageAddress || sourceClass != d.MessageClass) &&
        sourceClass >= d.MessageClass) {
        return;
    }
    // Counted before the format check, so a display in another format raises the count but does
    // not renew the source.
    d.MessageCount = d.MessageCount + 1 == 0 ? 1 : d.MessageCount + 1;
    uint16_t fields = 0;
    if (format != ADS_UI_DISPLAY_BASIC_2X4 || !ParseMainDisplay16(payload, size, &d.Display16, &fields)) {
        return;
    }
    d.MessageFieldCount = fields;
    d.MessageAddress = source;
    d.MessageClass = sourceClass;
    d.MessageTimer1ms = MBD_MESSAGE_EXPIRY_1MS;
}

uint8_t GetMainBasicDisplayClientAddress(void) { return sourceIsCurrent() ? d.MessageAddress : AN_NODE_NONE; }

uint8_t GetMainBasicDisplayClientCounter(void) { return d.Display16.ChangeCounter; }

uint8_t GetMainBasicDisplayClientClass(void) { return d.MessageClass; }

bool MainBasicDisplayClientIsActive(void) {
    return sourceIsCurrent() && d.Display16.FormatID == ADS_UI_DISPLAY_BASIC_2X4 &&
           (d.Display16.Status1Flags & kStatus1Active) != 0;
}

bool GetMainBasicDisplayClientField(uint16_t token, uint16_t* field) {
    if (!sourceIsCurrent() || field == nullptr) {
        return false;
    }
    // Only the fields counted for the current display are searched, and the first one with the
    // token wins.
    for (uint16_t i = 0; i < d.MessageFieldCount; i++) {
        if (d.Display16.Field[i].Token == token) {
            *field = d.Display16.Field[i].Value;
            return true;
        }
    }
    return false;
}

// Points to the live record, whose content changes with the next accepted frame or local rebuild.
const AD_SYS_DISPLAY16_BASIC_T* GetMainBasicDisplayClientDisplay(void) { return &d.Display16; }
