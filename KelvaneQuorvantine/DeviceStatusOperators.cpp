// The device status's operators: the five PC operator slots and the held USB-key login.

#include <vector>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"

using Quorvantine::detail::printStatusLine;

namespace {

// The USB event body: one-byte lengths, and at most this many bytes in all.
constexpr size_t kMaxUsbEventBody = 500;
// The largest length that one byte can hold.
constexpr size_t kMaxUsbEventField = 255;

}  // namespace

// Takes the first free slot and returns false when all are taken, leaving the stored operators as
// they were. There is no search for an equal entry, so a repeated login takes a second slot and
// needs a second logout.
bool DeviceStatus::OperatorLoginEvent(uint16_t operatorAccessLevel, const std::string& badgeID,
                                      const std::string& userName, uint8_t userRole) {
    bool stored = false;
    for (size_t slot = 0; slot < kOperatorSlots && !stored; ++slot) {
        if (!mIsOperatorLoggedIn[slot]) {
            mIsOperatorLoggedIn[slot] = true;
            mOperatorAccessLevel[slot] = operatorAccessLevel;
            mBadgeID[slot] = badgeID;
            mUserName[slot] = userName;
            mUserRole[slot] = userRole;
            stored = true;
        }
    }
    // This refreshes the user icon only; the names on line six follow when UpdateTarrowindUI next
    // runs.
    UpdateTarrowindQVIcons();
    return stored;
}

// Frees the first slot in which all four values match the login. A difference in any one of them,
// such as the access level, frees nothing and returns false.
bool DeviceStatus::OperatorLogoutEvent(uint16_t operatorAccessLevel, const std::string& badgeID,
                                       const std::string& userName, uint8_t userRole) {
    bool freed = false;
    for (size_t slot = 0; slot < kOperatorSlots && !freed; ++slot) {
        if (mIsOperatorLoggedIn[slot] && mOperatorAccessLevel[slot] == operatorAccessLevel &&
            mBadgeID[slot] == badgeID && mUserName[slot] == userName && mUserRole[slot] == userRole) {
            mIsOperatorLoggedIn[slot] = false;
            mOperatorAccessLevel[slot] = 0;
            mBadgeID[slot].clear();
            mUserName[slot].clear();
            mUserRole[slot] = 0;
            freed = true;
        }
    }
    UpdateTarrowindQVIcons();
    return freed;
}

// Empties the PC's slots but leaves the held USB login alone, so HandleQuorvantineConnects can
// send that login again after a lost connection.
void DeviceStatus::LogoutAllQuorvantineOperators() {
    mIsOperatorLoggedIn.fill(false);
    mOperatorAccessLevel.fill(0);
    mBadgeID.fill("");
    mUserName.fill("");
    mUserRole.fill(0);
    UpdateTarrowindQVIcons();
}

bool DeviceStatus::IsAnyOperatorLoggedIn() const { return GetNumberOfOperators() > 0; }

int DeviceStatus::GetNumberOfOperators() const {
    int count = 0;
    for (bool loggedIn : mIsOperatorLoggedIn) {
        count += loggedIn ? 1 : 0;
    }
    return count;
}

// Returns 0 when nobody is logged in, which cannot be told apart from an operator whose level is
// 0.
uint16_t DeviceStatus::GetHighestCurrentOperatorAccessLevel() const {
    uint16_t highest = 0;
    for (size_t slot = 0; slot < kOperatorSlots; ++slot) {
        if (mIsOperatorLoggedIn[slot] && mOperatorAccessLevel[slot] > highest) {
            highest = mOperatorAccessLevel[slot];
        }
    }
    return highest;
}

// Roles rank the other way round: 1 (administrator) is the highest, 0 is no role.
uint8_t DeviceStatus::GetHighestCurrentOperatorRole() const {
    uint8_t highest = 0;
    for (size_t slot = 0; slot < kOperatorSlots; ++slot) {
        const uint8_t role = mUserRole[slot];
        // The test for 0 lets the first real role in, after which only smaller numbers replace it:
        // roles 0, 3 and 2 give 3, then 2.
        if (mIsOperatorLoggedIn[slot] && role != 0 && (highest == 0 || role < highest)) {
            highest = role;
        }
    }
    return highest;
}

std::string DeviceStatus::GetOperatorNamesString() const {
    std::string names;
    for (size_t slot = 0; slot < kOperatorSlots; ++slot) {
        if (mIsOperatorLoggedIn[slot]) {
            names += (names.empty() ? "" : ", ") + mUserName[slot];
        }
    }
    return names;
}

// Reports a USB login or logout to the PC if that is possible now, then updates the held login
// whether or not anything was sent. HandleQuorvantineConnects calls it again with the held values
// once the PC connects.
void DeviceStatus::QuorvantineOperatorEvent(const std::string& name, const std::string& key,
                                            bool isFromKelvaneUSB, bool isLogin) {
    if (canReport()) {
        // The lengths travel in one byte each: a longer field cannot be sent as it is, and a cut
        // one would log in somebody else.
        if (name.size() > kMaxUsbEventField || key.size() > kMaxUsbEventField ||
            4 + name.size() + key.size() > kMaxUsbEventBody) {
            KLOG_CRITICAL("DeviceStatus::QuorvantineOperatorEvent - message Over-Run");
        } else {
            std::vector<uint8_t> body;
            body.reserve(4 + name.size() + key.size());
            body.push_back(isLogin ? 1 : 2);
            body.push_back(isFromKelvaneUSB ? 1 : 0);
            // Both lengths come before the texts, which carry no terminator, so a reader needs
            // them to find where the name ends and the key begins.
            body.push_back(static_cast<uint8_t>(name.size()));
            body.push_back(static_cast<uint8_t>(key.size()));
            body.insert(body.end(), name.begin(), name.end());
            body.insert(body.end(), key.begin(), key.end());
            Quorvantine::QuorvantineMessage_USBEvent message(static_cast<uint16_t>(body.size()), body.data());
            sendToQuorvantine(message);
        }
    }
    // Only one login is held: a later one replaces it, and a logout clears it whatever name and
    // key it carries.
    if (isLogin) {
        printStatusLine(" QuorvantineOperatorEvent - Saving Login for when Quorvantine is connected.");
        mLoggedInUSBOperator = true;
        mLoggedInUSBName = name;
        mLoggedInUSBKey = key;
        mLoggedInIsFromKelvaneUSB = isFromKelvaneUSB;
    } else {
        mLoggedInUSBOperator = false;
        mLoggedInUSBName.clear();
        mLoggedInUSBKey.clear();
        mLoggedInIsFromKelvaneUSB = false;
    }
}
