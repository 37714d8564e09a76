#pragma once
// The receivers of the PC application's messages: each checks the body's length before it reads
// a byte, takes the fields it needs and hands them to the hub's actions or the device state.
// `pBYTE` is the body, `length` its length in bytes; nothing beyond it is read. A body too short
// for its fields gives false (for some types with an error log line) and changes nothing.
//
// Main thread only.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineActions.h"

namespace Quorvantine {

class QuorvantineReceivers {
  public:
    // The operator event's body: login flag, level, badge id, user name, role.
    static constexpr int kOperatorEventLength = 32;
    static constexpr int kMemorySlotSetLength = 162;
    static constexpr int kQuorvantineVersionLength = 5;
    static constexpr int kSetWeldInfoLength = 72;

    explicit QuorvantineReceivers(QuorvantineActions& actions) : mActions(actions) {}

    QuorvantineActions& Actions() { return mActions; }

    bool ReceiveButtonReportMessage(const uint8_t* pBYTE, int length);          // 0x09
    bool ReceiveMemorySlotSetMessage(const uint8_t* pBYTE, int length);         // 0x0D
    bool ReceiveMemorySlotSetSummaryMessage(const uint8_t* pBYTE, int length);  // 0x0F
    bool ReceiveOperatorEventMessage(const uint8_t* pBYTE, int length);         // 0x2B
    bool ReceiveQuorvantineVersionMessage(const uint8_t* pBYTE, int length);    // 0x2C
    bool ReceiveSetWeldInfoMessage(const uint8_t* pBYTE, int length);           // 0x82
    bool ReceiveResetAlarmMessage(const uint8_t* pBYTE, int length);            // 0x93
    bool ReceiveSensorReportConfigMessage(const uint8_t* pBYTE, int length);    // 0x94
    bool ReceiveIgnoreWeldMessage(const uint8_t* pBYTE, int length);            // 0x95
    bool ReceivePartClampMessage(const uint8_t* pBYTE, int length);             // 0xA2
    bool ReceiveSetPartIDMessage(const uint8_t* pBYTE, int length);             // 0xA3

  private:
    QuorvantineActions& mActions;
};

}  // namespace Quorvantine
