/*
 * Numbers the status lines of the menu, network details first and then the operator, Quorvantine
 * and additional lines, so that a plain integer can stand for a line.
 */
#pragma once
// The status lines of the machine display's user-interface menu (the "statusType" of a
// "uimenu_status" message). Their names are looked up with GetUIMenuStatusStringType().

namespace Kelvane {

// The values serve as indexes into the name table in EventCommon.cpp, so they must run from 0 to
// 25 without gaps. A new line needs a name at the same position there, and the size check beside
// that table must then refer to the new last value.
enum UIMenuStatusString_e : int {
    UIMenuStatusString_Unknown = 0,
    UIMenuStatusString_EthernetIP = 1,
    UIMenuStatusString_EthernetSubMask = 2,
    UIMenuStatusString_EthernetGateway = 3,
    UIMenuStatusString_EthernetMAC = 4,
    UIMenuStatusString_WifiSSID = 5,
    UIMenuStatusString_WifiIP = 6,
    UIMenuStatusString_WifiSubMask = 7,
    UIMenuStatusString_WifiGateway = 8,
    UIMenuStatusString_WifiMAC = 9,
    UIMenuStatusString_WifiFCCID = 10,
    UIMenuStatusString_WifiStrength = 11,
    UIMenuStatusString_OperatorIdCount = 12,
    UIMenuStatusString_OperatorName = 13,
    UIMenuStatusString_OperatorStatusLine = 14,
    UIMenuStatusString_QuorvantineLine01 = 15,
    UIMenuStatusString_QuorvantineLine02 = 16,
    UIMenuStatusString_QuorvantineLine03 = 17,
    UIMenuStatusString_QuorvantineLine04 = 18,
    UIMenuStatusString_QuorvantineLine05 = 19,
    UIMenuStatusString_QuorvantineLine06 = 20,
    UIMenuStatusString_AdditionalLine01 = 21,
    UIMenuStatusString_AdditionalLine02 = 22,
    UIMenuStatusString_AdditionalLine03 = 23,
    UIMenuStatusString_AdditionalLine04 = 24,
    UIMenuStatusString_AdditionalLine05 = 25,
};

}  // namespace Kelvane
