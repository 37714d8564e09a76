#pragma once
// A web client under test: the system root in a fresh directory, the cloud stand-in on loopback,
// and the program-wide state the client writes brought back to its start values.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CloudPeer.h"
#include "CurlEasyHandle.h"
#include "KelvaneHeartBeatBody.h"
#include "KelvaneWebInterface.h"
#include "SystemPaths.h"
#include "TempDir.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN::test {

using Kelvane::test::CloudPeer;
using Kelvane::test::CloudReply;
using Kelvane::test::CloudRequest;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

inline void resetProgramState() {
    {
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        gReceivedCommand = Kelvane::IncomingCommands();
        gFirmwareDownloadPath.clear();
    }
    gNewCommandsReceived = false;
    gSendFirmwareUpdateStartFlag = false;
    gIsConnectedToInternet = false;
    gProcessHealth = 0;
    newLedStatus.internetQueried = false;
    CurlEasyHandle::setTransferLimits(TransferLimits());
    CurlEasyHandle::setCaBundlePath("");
}

// A heartbeat at a fixed moment (TZ=UTC): 2024-05-06T07:08:09.123.
inline std::unique_ptr<Kelvane::Kelvane_HeartBeatBody> heartbeatAt(int64_t seconds = 1714979289,
                                                                   int32_t nanoseconds = 123000000) {
    auto body = std::make_unique<Kelvane::Kelvane_HeartBeatBody>();
    body->time = Kelvane::DateTime(Kelvane::Timespec64(seconds, nanoseconds), false);
    return body;
}

// "MessageSerial" of a posted envelope; -1 when the body is not one.
inline long long serialOf(const std::string& envelope) {
    cJSON* root = cJSON_Parse(envelope.c_str());
    const cJSON* serial = cJSON_GetObjectItemCaseSensitive(root, "MessageSerial");
    long long value = cJSON_IsNumber(serial) ? static_cast<long long>(serial->valuedouble) : -1;
    cJSON_Delete(root);
    return value;
}

class WebInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/log")), 0);
        resetProgramState();
        ASSERT_TRUE(mPeer.start());
    }
    void TearDown() override {
        mPeer.stop();
        resetProgramState();
    }

    KelvaneWebInterface client(const std::string& user = "dev", const std::string& password = "secret") {
        return KelvaneWebInterface(mPeer.baseUrl(), "SN-1", user, password, 0);
    }
    std::string batchPath() const { return mRoot.file("/Kelvane/batchedMessages"); }
    std::string serialPath() const { return mRoot.file("/Kelvane/messageSerial.txt"); }

    ScopedSystemRoot mRoot;
    CloudPeer mPeer;
};

}  // namespace KelvaneVIRN::test
