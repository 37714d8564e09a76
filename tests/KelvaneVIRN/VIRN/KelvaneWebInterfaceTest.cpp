// The web client as the cloud service sees it: envelopes, statuses, the batch file, message
// serials, the commands taken from replies, registration and the credentials record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "DurableSync.h"
#include "KelvaneEventBody.h"
#include "KelvaneWebInterface.h"
#include "LogCapture.h"
#include "LoopbackPorts.h"
#include "MessageSerialFile.h"
#include "PowerCut.h"
#include "WebInterfaceTestSupport.h"

namespace KelvaneVIRN::test {
namespace {

// Drives the web client against a loopback peer that records requests and plays back chosen
// replies, and checks what the client returns, posts, stores and changes in the program's shared
// state. An event is posted at once, whereas data is appended to a batch file that is posted when
// full or on request. The tests cover damage, failed syncs, power cuts and stalled services along
// that path, as well as message serials, reply commands, registration and the credentials record.
// Much of the state is process-wide, so cases reset it or take a root directory of their own, and
// the received command is read under its mutex.
constexpr const char* kContentType = "application/json; charset=utf-8";

// The envelope of heartbeatAt() exactly as cJSON's formatted printer writes it.
std::string heartbeatEnvelope(unsigned serial, bool sendOutgoingCommands) {
    // The text must match byte for byte, tabs included, because tests compare whole request bodies
    // and batch files with it. SendOutgoingCommands is written only when true; a false value has
    // no key at all.
    return std::string("{\n\t\"Time\":\t\"2024-05-06T07:08:09.123\",\n\t\"MessageSerial\":\t") +
           std::to_string(serial) + ",\n\t\"DeviceSerial\":\t\"SN-1\",\n" +
           (sendOutgoingCommands ? "\t\"SendOutgoingCommands\":\ttrue,\n" : "") +
           "\t\"Body\":\t{\n\t\t\"HeartBeatBody_v1\":\t{\n\t\t}\n\t}\n}";
}

TEST(WriteResponseChunkTest, ChunksAreJoinedWithOneFinalZeroByte) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        // The count includes the closing zero byte, so "abc" has size 4. Without any chunk the
        // size stays 0 and there is no zero byte.
        std::string expected;  // the bytes `size` counts, final zero included
    } cases[] = {
        {"nothing received", {}, ""},
        {"one chunk", {"abc"}, std::string("abc\0", 4)},
        {"three chunks", {"{\"Resp", "onseBodies\"", ":[]}"}, std::string("{\"ResponseBodies\":[]}\0", 22)},
        {"an empty chunk between", {"ab", "", "c"}, std::string("abc\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer_sz buffer;
        for (std::string chunk : c.chunks) {
            // As for a libcurl write callback, returning the number of bytes offered means the
            // chunk was accepted. For the empty chunk that number is 0, which is success there and
            // not a refusal.
            ASSERT_EQ(WriteResponseChunk(chunk.data(), 1, chunk.size(), &buffer), chunk.size());
        }
        ASSERT_EQ(buffer.size, c.expected.size());
        // With nothing received the data pointer may be null, and a std::string must not be built
        // from null, so an empty text stands in with size 0.
        EXPECT_EQ(std::string(buffer.data == nullptr ? "" : buffer.data, buffer.size), c.expected);
    }
}

// The bound applies to the running total and not to a single chunk. A chunk that would pass it is
// refused whole, so a reply of exactly kReplyLimitBytes is the longest one accepted.
TEST(WriteResponseChunkTest, AReplyIsReadUpToTheBoundAndCutPastIt) {
    struct Case {
        const char* name;
        std::vector<size_t> chunks;  // lengths
        size_t accepted;             // chunks taken before the cut
        bool cut;
    } cases[] = {
        {"exactly the bound", {kReplyLimitBytes}, 1, false},
        {"the bound in two chunks", {kReplyLimitBytes - 10, 10}, 2, false},
        {"one byte past it", {kReplyLimitBytes - 10, 11}, 1, true},
        {"one chunk past it", {kReplyLimitBytes + 1}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer_sz buffer;
        size_t taken = 0;
        size_t bytes = 0;
        for (size_t length : c.chunks) {
            std::string chunk(length, 'x');
            const size_t result = WriteResponseChunk(chunk.data(), 1, chunk.size(), &buffer);
            if (result != chunk.size()) {
                // Returning 0 for a chunk that is not empty makes libcurl abort the transfer, so
                // the rest of an oversized reply is not read.
                EXPECT_EQ(result, 0u);
                break;
            }
            ++taken;
            bytes += length;
        }
        EXPECT_EQ(taken, c.accepted);
        EXPECT_EQ(buffer.cut, c.cut);
        // The extra byte is the closing zero. In the "one byte past it" case the first chunk of
        // limit - 10 bytes stays, so the size is limit - 9; with no chunk accepted it is 0.
        EXPECT_EQ(buffer.size, bytes > 0 ? bytes + 1 : 0) << "nothing of the refused chunk kept";
    }
}

// A service that answers with megabytes is not read to the end: the request fails at once, said
// once, and nothing of the cut reply is taken for commands.
TEST_F(WebInterfaceTest, AReplyPastTheBoundIsAFailedRequest) {
    // The command stands at the front and the padding after it, so an oversized reply has
    // delivered the full command before it is cut. Only throwing the whole reply away keeps it
    // from being obeyed.
    const std::string command = R"({"ResponseBodies": [{"Type": "PullDeviceLogs"}], "Padding": ")";
    const auto replyOf = [&](size_t bytes) {
        // The 2 stands for the closing quote and brace, so the reply is valid JSON of exactly the
        // requested length.
        return command + std::string(bytes - command.size() - 2, 'x') + "\"}";
    };
    struct Case {
        const char* name;
        size_t replyBytes;
        int expected;
        bool taken;
    } cases[] = {
        {"just under the bound", kReplyLimitBytes - 1, 0, true},
        {"just past the bound", kReplyLimitBytes + 1, -1, false},
        {"eight megabytes", 8 * kReplyLimitBytes, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramState();
        // Set to true first, so that a false afterwards must come from the failed request.
        gIsConnectedToInternet = true;
        mPeer.setReply("/json/direct", CloudReply{200, replyOf(c.replyBytes)});
        Kelvane::test::LogCapture log;
        auto web = client();
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), true, 1), c.expected);
        EXPECT_EQ(gIsConnectedToInternet.load(), c.expected == 0);
        EXPECT_EQ(log.count("not read"), c.expected == 0 ? 0 : 1) << log.text();
        EXPECT_EQ(log.count("[error]"), c.expected == 0 ? 0 : 1) << log.text();
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        EXPECT_EQ(gReceivedCommand.get_logFilesAreRequested(), c.taken);
    }

    // The service's clock is a JSON reply too.
    mPeer.setReply("/sensor/servertime", CloudReply{200, std::string(2 * kReplyLimitBytes, '2')});
    Kelvane::test::LogCapture log;
    Kelvane::DateTime time;
    // The same refusal reaches the caller as -70 here and as -1 from TransmitEvent.
    EXPECT_EQ(client().GetServerTime(time), -70);
    EXPECT_EQ(log.count("Reply to /sensor/servertime longer than 1048576 bytes; not read"), 1) << log.text();
}

TEST_F(WebInterfaceTest, AnEventIsPostedInItsEnvelopeWithTypeAndCredentials) {
    for (bool sendOutgoingCommands : {true, false}) {
        SCOPED_TRACE(sendOutgoingCommands);
        // The peer keeps its requests across loop turns, so they are cleared for the count of one
        // to hold.
        mPeer.clearRequests();
        auto web = client();
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), sendOutgoingCommands, 7), 0);
        auto requests = mPeer.requestsTo("/json/direct");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].headers["content-type"], kContentType);
        EXPECT_EQ(CloudPeer::decodeBasicAuth(requests[0].authorization),
                  std::make_optional(std::make_pair(std::string("dev"), std::string("secret"))));
        EXPECT_EQ(requests[0].body, heartbeatEnvelope(7, sendOutgoingCommands));
    }
}

// The user name decides whether credentials are sent: with an empty one the request goes out
// without an Authorization header and is still accepted.
TEST_F(WebInterfaceTest, AnEmptyUserNameSendsNoAuthorization) {
    auto web = client("", "");
    EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 1), 0);
    ASSERT_EQ(mPeer.requestsTo("/json/direct").size(), 1u);
    EXPECT_EQ(mPeer.requestsTo("/json/direct")[0].authorization, "");
}

// The connected flag says whether the service answered, not whether it agreed. A 500 or 302 is
// returned as it stands and leaves the flag true, a 200 becomes 0, and only the closed port gives
// -1 and clears the flag.
TEST_F(WebInterfaceTest, StatusesAndTransferErrorsReachTheCallerAndTheConnectedFlag) {
    struct Case {
        const char* name;
        int replyStatus;  // 0: nobody listens
        int expected;
        bool connected;
    } cases[] = {
        {"accepted", 200, 0, true},
        {"server error", 500, 500, true},
        {"redirect", 302, 302, true},
        {"closed port", 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramState();
        // Starts as the opposite of the expected value, so the request itself must set the flag in
        // both directions.
        gIsConnectedToInternet = !c.connected;
        std::string url = mPeer.baseUrl();
        if (c.replyStatus == 0) {
            url = "http://127.0.0.1:" + std::to_string(Kelvane::test::freePort());
        } else {
            mPeer.setReply("/json/direct", CloudReply{c.replyStatus, "{}"});
        }
        KelvaneWebInterface web(url, "SN-1", "dev", "secret", 0);
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 3), c.expected);
        EXPECT_EQ(gIsConnectedToInternet.load(), c.connected);
        // The transmit bit and the LED's queried mark are set for an attempt, the failed one to
        // the closed port included.
        EXPECT_EQ(gProcessHealth.load() & kHealthTxBit, kHealthTxBit);
        EXPECT_TRUE(newLedStatus.internetQueried.load());
    }
}

// The reply is split in transit and holds two commands, so it must be joined before it is parsed,
// and parsing must go on after the first command.
TEST_F(WebInterfaceTest, CommandsOfAReplyArrivingInTwoWritesAreAllTaken) {
    mPeer.setReply("/json/direct",
                   CloudReply{200,
                              "{\"ResponseBodies\": [{\"Type\": \"FirmwareUpdate\", \"SuggestedFirmware\": "
                              "\"/x.bin\"}, {\"Type\": \"PullDeviceLogs\"}]}",
                              true});
    auto web = client();
    EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), true, 1), 0);

    // The client puts "/firmware" between its base URL and the path the service suggests, so
    // "/x.bin" becomes <base>/firmware/x.bin.
    const std::string url = mPeer.baseUrl() + "/firmware/x.bin";
    std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
    EXPECT_TRUE(gReceivedCommand.get_logFilesAreRequested());
    EXPECT_EQ(gReceivedCommand.get_firmwareFilePath(), url);
    EXPECT_EQ(gFirmwareDownloadPath, url);
    EXPECT_TRUE(gNewCommandsReceived.load());
    EXPECT_TRUE(gSendFirmwareUpdateStartFlag.load());
}

// A reply that is not JSON, or has no ResponseBodies, must leave the received command as it was,
// the sensor mark included. TransmitEvent still gives 0, since the service did accept the event.
TEST_F(WebInterfaceTest, RepliesWithoutCommandsChangeNothing) {
    for (const char* reply : {"not json", "", "{}", "{\"Other\": []}"}) {
        SCOPED_TRACE(reply);
        {
            // The inner scope gives the mutex back before TransmitEvent runs, so the reply is
            // handled without the test holding it.
            std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
            gReceivedCommand.set_operatorName("kept");
            gReceivedCommand.set_currentSensorTypeReceived(true);
        }
        mPeer.setReply("/json/direct", CloudReply{200, reply});
        auto web = client();
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), true, 1), 0);
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        EXPECT_EQ(gReceivedCommand.get_operatorName(), "kept");
        EXPECT_TRUE(gReceivedCommand.get_currentSensorTypeReceived());
        EXPECT_FALSE(gNewCommandsReceived.load());
        EXPECT_EQ(gFirmwareDownloadPath, "");
    }
}

// Calls the parser directly, without a request. The defaults of Expected describe a command record
// in which nothing was taken, and the cases fill in what their items should change.
TEST_F(WebInterfaceTest, EachKindOfCommandFillsItsField) {
    struct Expected {
        std::string firmware;
        int sensor = 0;
        bool sensorReceived = false;
        double threshold = 0;
        bool logs = false;
        std::string operatorName;
        // Checked against both the return value and gSendFirmwareUpdateStartFlag, which must
        // agree. newCommands is wider: it is true as soon as one item of any known kind was taken.
        bool firmwareTaken = false;
        bool newCommands = false;
    };
    const std::string base = mPeer.baseUrl();
    struct Case {
        const char* name;
        std::string items;
        Expected expected;
    } cases[] = {
        {"firmware",
         R"({"Type": "FirmwareUpdate", "SuggestedFirmware": "/app.swu"})",
         {base + "/firmware/app.swu", 0, false, 0, false, "", true, true}},
        {"current sensor",
         R"({"Type": "CurrentSensorUpdate", "CurrentSensorConfiguration": 3})",
         {"", 3, true, 0, false, "", false, true}},
        {"arc start threshold",
         R"({"Type": "ArcStartThreshold", "ArcStartThreshold": 12.5})",
         {"", 0, false, 12.5, false, "", false, true}},
        {"log files", R"({"Type": "PullDeviceLogs"})", {"", 0, false, 0, true, "", false, true}},
        {"operator",
         R"({"Type": "OperatorInformation", "OperatorName": "Ann"})",
         {"", 0, false, 0, false, "Ann", false, true}},
        {"the later of one kind wins",
         R"({"Type": "OperatorInformation", "OperatorName": "Ann"}, {"Type": "OperatorInformation", "OperatorName": "Bo"})",
         {"", 0, false, 0, false, "Bo", false, true}},
        {"a further key of the wrong type",
         R"({"Type": "CurrentSensorUpdate", "CurrentSensorConfiguration": "3"})",
         {"", 0, false, 0, false, "", false, false}},
        {"a missing further key",
         R"({"Type": "FirmwareUpdate"})",
         {"", 0, false, 0, false, "", false, false}},
        {"an unknown type",
         R"({"Type": "Reboot"}, {"NoType": 1})",
         {"", 0, false, 0, false, "", false, false}},
        {"no items", "", {"", 0, false, 0, false, "", false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramState();
        {
            std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
            gReceivedCommand.set_currentSensorTypeReceived(true);  // every reply with commands clears it
        }
        auto web = client();
        std::string downloadPath;
        // With no items this still gives a valid but empty ResponseBodies list. That is enough to
        // clear the sensor mark set above, though it counts as no new command.
        const std::string reply = "{\"ResponseBodies\": [" + c.items + "]}";
        EXPECT_EQ(web.CheckForIncomingCommands(reply.c_str(), downloadPath), c.expected.firmwareTaken);
        // The path is handed back through the argument as well as stored in the shared record;
        // without a usable firmware item both stay empty.
        EXPECT_EQ(downloadPath, c.expected.firmware);
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        EXPECT_EQ(gReceivedCommand.get_firmwareFilePath(), c.expected.firmware);
        EXPECT_EQ(gReceivedCommand.get_currentSensorType(), c.expected.sensor);
        EXPECT_EQ(gReceivedCommand.get_currentSensorTypeReceived(), c.expected.sensorReceived);
        EXPECT_EQ(gReceivedCommand.get_arcStartThreshold(), c.expected.threshold);
        EXPECT_EQ(gReceivedCommand.get_logFilesAreRequested(), c.expected.logs);
        EXPECT_EQ(gReceivedCommand.get_operatorName(), c.expected.operatorName);
        EXPECT_EQ(gNewCommandsReceived.load(), c.expected.newCommands);
        EXPECT_EQ(gSendFirmwareUpdateStartFlag.load(), c.expected.firmwareTaken);
    }
}

// A given serial of 0 asks for one from the counter file. A missing or unreadable counter starts
// at 1, and only the unreadable one is logged as an error.
TEST_F(WebInterfaceTest, MessageSerialsComeFromTheCounterFileUnlessGiven) {
    struct Case {
        const char* name;
        const char* counterFile;  // nullptr: none
        unsigned given;
        std::vector<long long> serials;  // of two envelopes
        std::string counterAfter;
        bool logsError;
    } cases[] = {
        // No retry loop for a missing file: the counter's lock makes waiting for it pointless.
        // The program takes a block of serials at its first draw; the file holds the next block's.
        {"no counter file", nullptr, 0, {1, 2}, "1001", false},
        {"not a number", "abc", 0, {1, 2}, "1001", true},
        {"a running counter", "41", 0, {41, 42}, "1041", false},
        {"a serial given", "41", 9, {9, 9}, "41", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A counter file of its own: the program's block of serials goes with the file's path.
        Kelvane::test::ScopedSystemRoot caseRoot;
        // The counter and batch files live in this directory, which the new root does not have
        // yet.
        ASSERT_EQ(Kelvane::makeDirectories(caseRoot.file("/Kelvane/log")), 0);
        const std::string counter = caseRoot.file("/Kelvane/messageSerial.txt");
        if (c.counterFile != nullptr) {
            ASSERT_TRUE(writeFile(counter, c.counterFile));
        }
        mPeer.clearRequests();
        Kelvane::test::LogCapture log;
        auto web = client();
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, c.given), 0);
        if (c.counterFile == nullptr) {
            // Checked after the first envelope already: the file moves on when the block is taken,
            // not serial by serial, so a restart skips unused serials and does not repeat used
            // ones.
            EXPECT_EQ(readFile(counter), "1001");
        }
        EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, c.given), 0);
        auto requests = mPeer.requestsTo("/json/direct");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(serialOf(requests[0].body), c.serials[0]);
        EXPECT_EQ(serialOf(requests[1].body), c.serials[1]);
        EXPECT_EQ(readFile(counter), c.counterAfter);
        EXPECT_EQ(log.contains("Failed to convert message serial to int"), c.logsError) << log.text();
    }
}

// Threads of this process and another process draw from one counter file at once.
TEST(WebInterfaceSerialTest, EnvelopesBuiltConcurrentlyCarryDistinctSerials) {
    ScopedSystemRoot root;
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log")), 0);
    resetProgramState();
    constexpr int kChildDraws = 60;
    constexpr int kThreads = 4;
    constexpr int kEnvelopesPerThread = 10;
    const std::string childSerials = root.file("/child-serials");

    // Forked before any thread of this test runs.
    int go[2];
    // The pipe holds the child back until the peer is running, so that both processes draw during
    // the same stretch of time.
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte;
        // Anything but one byte means the parent closed its end without giving the start signal.
        // The child closes its own copy of the write end first; otherwise it would keep the pipe
        // open and wait for good.
        if (::read(go[0], &byte, 1) != 1) {
            ::_exit(2);
        }
        std::ofstream out(childSerials);
        for (int i = 0; i < kChildDraws; ++i) {
            // A failed draw is written as 0, which the check for serial 0 at the end of the test
            // catches.
            out << Kelvane::drawMessageSerial().value_or(0) << "\n";
        }
        // The stream is closed by hand because _exit runs no destructors and would lose buffered
        // lines. The stream's state after closing becomes the exit code.
        out.close();
        ::_exit(out ? 0 : 1);
    }
    ::close(go[0]);

    // The peer is started after the fork, so the child does not inherit it half way through its
    // work.
    CloudPeer peer;
    ASSERT_TRUE(peer.start());
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&peer] {
            KelvaneWebInterface web(peer.baseUrl(), "SN-1", "dev", "secret", 0);
            for (int i = 0; i < kEnvelopesPerThread; ++i) {
                // Serial 0 makes the client draw from the shared counter, so the threads compete
                // with each other as well as with the child.
                EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 0), 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    int status = -1;
    // The child's serial file is complete only once it has ended, so it is waited for before the
    // file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A multiset keeps duplicates, so its size shows that no serial is missing: 60 + 4 * 10 = 100.
    // Copying it into a set then drops duplicates, and the size must still be 100.
    std::multiset<long long> serials;
    for (const CloudRequest& request : peer.requestsTo("/json/direct")) {
        serials.insert(serialOf(request.body));
    }
    std::istringstream drawn(readFile(childSerials));
    for (long long serial; drawn >> serial;) {
        serials.insert(serial);
    }
    const size_t total = kChildDraws + kThreads * kEnvelopesPerThread;
    ASSERT_EQ(serials.size(), total);
    EXPECT_EQ(std::set<long long>(serials.begin(), serials.end()).size(), total);
    EXPECT_EQ(serials.count(0), 0u);
    // Past every serial handed out, the rest of this process's block included.
    EXPECT_GT(Kelvane::readMessageSerial(root.file("/Kelvane/messageSerial.txt")), *serials.rbegin());
    resetProgramState();
}

// Batch file content of `bytes` bytes: one object standing for envelopes stored earlier, and its ','.
std::string fillerEnvelopes(size_t bytes) {
    const std::string head = "{\"Filler\":\"";
    // The 3 stands for the closing quote, brace and comma, so the result is exactly `bytes` long.
    // `bytes` must be at least 14, the 11 characters of the head plus these 3, or the unsigned
    // subtraction wraps round.
    return head + std::string(bytes - head.size() - 3, 'x') + "\"},";
}

// A cut during an append leaves part of an envelope at the end of the batch: the next post sends
// the complete envelopes alone, the service takes it, and what follows is appended cleanly.
TEST_F(WebInterfaceTest, AnEnvelopeTornByACutCostsThatEnvelopeAlone) {
    // In the batch file each envelope is followed by a comma, the last one too. The post leaves
    // that final comma out, which is why the expected body below is one character shorter.
    const std::string complete = heartbeatEnvelope(1, false) + "," + heartbeatEnvelope(2, false) + ",";
    const std::string torn = heartbeatEnvelope(3, false).substr(0, 40);
    struct Case {
        const char* name;
        bool appendFirst;  // a body is stored before the batch is posted
    } cases[] = {{"appended to next", true}, {"posted next", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPeer.clearRequests();
        ASSERT_TRUE(writeFile(batchPath(), complete + torn));
        Kelvane::test::LogCapture log;
        auto web = client();
        if (c.appendFirst) {
            ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 4), 0);
        }
        // A posted batch returns the HTTP status 200, unlike TransmitEvent, which turns a 200 into
        // 0. Here 0 means that there was nothing to post.
        EXPECT_EQ(web.TransmitLeftoverBatch(), 200);
        const auto requests = mPeer.requestsTo("/json/direct");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, complete.substr(0, complete.size() - 1) +
                                        (c.appendFirst ? "," + heartbeatEnvelope(4, false) : ""));
        // One warning in both orders: the torn end is cut off either by the append or by the post,
        // and is not reported again by the later step.
        EXPECT_EQ(log.count("no complete envelope"), 1) << log.text();
        EXPECT_NE(::access(batchPath().c_str(), F_OK), 0);
    }
}

// Damage inside a batch an earlier run left (a torn or zeroed envelope, zeroed blocks where a cut
// left them unwritten) costs the damaged envelopes alone: the ones after it are kept, the damage
// is cut out of the file before the next append, and the batch is posted once, without it.
TEST_F(WebInterfaceTest, ADamagedEnvelopeInABatchCostsItselfAlone) {
    auto env = [](unsigned serial) { return heartbeatEnvelope(serial, false) + ","; };
    // Overwrites a part of the text with the same number of zero bytes, so the length stays and
    // only the content is damaged. The part must occur in the text, or replace throws.
    auto zeroed = [](std::string text, const std::string& part) {
        text.replace(text.find(part), part.size(), std::string(part.size(), '\0'));
        return text;
    };
    const std::string zeros(4096, '\0');
    struct Case {
        const char* name;
        std::string batch;
        std::string sound;
        // Counts separate stretches of damage, not bytes or blocks: zeros in the middle and at the
        // end make 2, one torn envelope makes 1.
        int warnings;
    } cases[] = {
        {"a torn envelope in the middle", env(1) + env(2).substr(0, 60) + env(3), env(1) + env(3), 1},
        {"a zeroed run inside a string", env(1) + zeroed(env(2), "SN-1") + env(3), env(1) + env(3), 1},
        {"zeroed blocks in the middle and at the end", env(1) + zeros + env(2) + env(3) + zeros,
         env(1) + env(2) + env(3), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPeer.clearRequests();
        ASSERT_TRUE(writeFile(batchPath(), c.batch));
        Kelvane::test::LogCapture log;
        auto web = client();
        ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 4), 0);
        // The file is compared between the append and the post, which shows that the append itself
        // removed the damage and that the envelope after it survived.
        EXPECT_EQ(readFile(batchPath()), c.sound + env(4));

        EXPECT_EQ(web.TransmitLeftoverBatch(), 200);
        // The second send finds no batch file and returns 0, so the envelopes go out once.
        EXPECT_EQ(web.TransmitLeftoverBatch(), 0);
        const auto requests = mPeer.requestsTo("/json/direct");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, c.sound + heartbeatEnvelope(4, false));
        EXPECT_EQ(log.count("no complete envelope"), c.warnings) << log.text();
        EXPECT_NE(::access(batchPath().c_str(), F_OK), 0);
    }
}

// Damage that cannot be cut out of the batch file is an error for the append and for the post:
// nothing is written after it and nothing is posted, until it can be.
TEST_F(WebInterfaceTest, DamageThatCannotBeCutOutIsAnErrorAndNothingFollowsIt) {
    auto env = [](unsigned serial) { return heartbeatEnvelope(serial, false) + ","; };
    struct Case {
        const char* name;
        std::string batch;
        std::string sound;
    } cases[] = {
        {"a torn last envelope", env(1) + env(2).substr(0, 40), env(1)},
        {"a torn envelope in the middle", env(1) + env(2).substr(0, 60) + env(3), env(1) + env(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mPeer.clearRequests();
        ASSERT_TRUE(writeFile(batchPath(), c.batch));
        auto web = client();
        // The repair goes through a .tmp file beside the batch, and failing its sync stops the
        // repair before the batch is replaced.
        Kelvane::setSyncFailure(batchPath() + ".tmp", EIO);
        EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 4), -9);
        EXPECT_EQ(web.TransmitLeftoverBatch(), -9);
        // The batch must keep its exact bytes, damage included, so that a later try can still save
        // the sound envelopes.
        EXPECT_EQ(readFile(batchPath()), c.batch);
        EXPECT_TRUE(mPeer.requests().empty());

        Kelvane::setSyncFailure("", 0);
        // The same client recovers by itself once syncing works: the damage is cut out and the new
        // envelope follows the sound ones.
        ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 4), 0);
        EXPECT_EQ(readFile(batchPath()), c.sound + env(4));
        // Posting the batch also removes the file, so the next case does not build on this one.
        ASSERT_EQ(web.SendBatchedMessages(), 200);
    }
}

// Fullness is tested before an append and not after it. At one byte short the envelope still goes
// in and takes the file past kBatchFullBytes; the next call posts that file first and starts a new
// one with its own envelope.
TEST_F(WebInterfaceTest, ABatchOneByteShortOfFullTakesOneMoreEnvelopeThenIsPostedFirst) {
    const std::string earlier = fillerEnvelopes(KelvaneWebInterface::kBatchFullBytes - 1);
    ASSERT_TRUE(writeFile(batchPath(), earlier));
    auto web = client();

    EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 1), 0);
    EXPECT_TRUE(mPeer.requests().empty());
    EXPECT_EQ(readFile(batchPath()), earlier + heartbeatEnvelope(1, false) + ",");

    EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 2), 0);
    auto requests = mPeer.requestsTo("/json/direct");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, earlier + heartbeatEnvelope(1, false));
    EXPECT_EQ(readFile(batchPath()), heartbeatEnvelope(2, false) + ",");
}

TEST_F(WebInterfaceTest, ABatchIsPostedAsItsEnvelopesJoinedByOneComma) {
    auto web = client();
    EXPECT_EQ(web.SendBatchedMessages(), 0);  // no batch yet: nothing to post
    ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 1), 0);
    // The two envelopes differ in SendOutgoingCommands, so the batch must keep the setting each
    // was stored with.
    ASSERT_EQ(web.TransmitData(heartbeatAt().get(), true, 2), 0);

    EXPECT_EQ(web.TransmitLeftoverBatch(), 200);
    auto requests = mPeer.requestsTo("/json/direct");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, heartbeatEnvelope(1, false) + "," + heartbeatEnvelope(2, true));
    EXPECT_NE(::access(batchPath().c_str(), F_OK), 0);
}

// A batch post the service never answers was not accepted: the same envelopes, under the same
// serials, go again with every later post until one is answered, and never after that. A stall
// that lasts several posts therefore shows the service the batch several times, each a copy it
// can recognise by its serials.
TEST_F(WebInterfaceTest, AnUnansweredBatchIsPostedAgainUnchangedUntilAnswered) {
    TransferLimits limits;
    // The low-speed limit is far off and the total time short, so each stalled post ends after 300
    // ms and for that reason alone.
    limits.lowSpeedSeconds = 600;
    limits.requestTotalMs = 300;
    CurlEasyHandle::setTransferLimits(limits);
    auto web = client();
    ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 1), 0);
    ASSERT_EQ(web.TransmitData(heartbeatAt().get(), false, 2), 0);
    const std::string batch = readFile(batchPath());
    const std::string posted = heartbeatEnvelope(1, false) + "," + heartbeatEnvelope(2, false);

    CloudReply stall;
    stall.stall = true;
    mPeer.setReply("/json/direct", stall);
    EXPECT_EQ(web.TransmitLeftoverBatch(), -1);
    EXPECT_EQ(web.TransmitLeftoverBatch(), -1);
    // An unanswered post must leave the file as it was, final comma included, since it is the sole
    // source for the next try.
    EXPECT_EQ(readFile(batchPath()), batch);

    mPeer.clearReply("/json/direct");
    EXPECT_EQ(web.TransmitLeftoverBatch(), 200);
    EXPECT_EQ(web.TransmitLeftoverBatch(), 0);
    EXPECT_NE(::access(batchPath().c_str(), F_OK), 0);

    const auto requests = mPeer.requestsTo("/json/direct");
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].body, posted) << "post " << i;
        // The first two posts are recorded with status 0, meaning no answer was given; only the
        // third was answered, and the file is gone after it.
        EXPECT_EQ(requests[i].answeredStatus, i < 2 ? 0 : 200) << "post " << i;
    }
}

// A full batch has to be posted before the new body can be stored. When that fails, the body is
// neither added to the full file nor sent on its own, and the caller gets the status 500, so it
// must offer the body again.
TEST_F(WebInterfaceTest, AFailedBatchPostKeepsTheBatchAndRefusesTheBody) {
    const std::string full = fillerEnvelopes(KelvaneWebInterface::kBatchFullBytes);
    ASSERT_TRUE(writeFile(batchPath(), full));
    mPeer.setReply("/json/direct", CloudReply{500, ""});
    auto web = client();
    EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 1), 500);
    EXPECT_EQ(readFile(batchPath()), full);
    EXPECT_EQ(mPeer.requestsTo("/json/direct").size(), 1u);
}

TEST_F(WebInterfaceTest, ABodyDatedBefore2018IsRefusedForTheBatchButSentAsAnEvent) {
    auto web = client();
    auto old = heartbeatAt(1496318400, 0);  // 2017-06-01T12:00:00
    Kelvane::test::LogCapture log;
    // The date is checked before a serial is drawn, so the refused body leaves neither a batch
    // file nor a counter file.
    EXPECT_EQ(web.TransmitData(old.get(), false, 0), -22);
    EXPECT_TRUE(log.contains("Ignored bad timestamp (2017-06-01T12:00:00.000) message")) << log.text();
    EXPECT_NE(::access(batchPath().c_str(), F_OK), 0);
    EXPECT_NE(::access(serialPath().c_str(), F_OK), 0);  // no serial spent on it
    // A null body gets the same code as a bad date, here and from TransmitEvent below.
    EXPECT_EQ(web.TransmitData(nullptr, false, 0), -22);

    // The date limit belongs to the batch path alone: as an event the same body is posted with its
    // old time unchanged.
    EXPECT_EQ(web.TransmitEvent(old.get(), false, 4), 0);
    auto requests = mPeer.requestsTo("/json/direct");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("\"2017-06-01T12:00:00.000\""), std::string::npos);
    EXPECT_EQ(web.TransmitEvent(nullptr, false, 0), -22);
}

TEST_F(WebInterfaceTest, AnUnusableBatchFileIsNotTakenForStored) {
    struct Case {
        const char* name;
        // Puts something unusable where the batch file belongs, inside a root made for the case.
        void (*make)(const std::string& root, const std::string& batch);
    } cases[] = {
        {"a directory in its place",
         [](const std::string&, const std::string& batch) { ::mkdir(batch.c_str(), 0755); }},
        {"a device in its place",
         [](const std::string&, const std::string& batch) {
             // Writes to /dev/full fail with "no space left", so opening the path can succeed
             // while storing cannot.
             ASSERT_EQ(::symlink("/dev/full", batch.c_str()), 0);
         }},
        {"its directory is a file",
         [](const std::string& root, const std::string&) {
             // The real directory is moved aside and a plain file takes its name, so the batch
             // path can be neither opened nor created.
             ASSERT_EQ(::rename((root + "/Kelvane").c_str(), (root + "/Kelvane.moved").c_str()), 0);
             ASSERT_TRUE(writeFile(root + "/Kelvane", "not a directory"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSystemRoot root;
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log")), 0);
        c.make(root.path(), root.file("/Kelvane/batchedMessages"));
        auto web = client();
        // The caller learns that nothing was stored and can keep its record. The check after the
        // loop shows that the body was not posted either.
        EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 5), -9);
    }
    EXPECT_TRUE(mPeer.requests().empty());
}

// A write cut short by the file-size limit (as by a full disk) must not leave half an envelope.
// (The cloud fails meanwhile, so the batch is not posted in the body's place.)
TEST_F(WebInterfaceTest, AShortWriteIsCutBackToTheBatchBefore) {
    const std::string earlier = heartbeatEnvelope(1, false) + ",";
    ASSERT_TRUE(writeFile(batchPath(), earlier));
    mPeer.setReply("/json/direct", CloudReply{500, ""});
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Leaves room for 40 bytes of the new envelope, so its write starts and then runs into the
    // limit.
    limited.rlim_cur = earlier.size() + 40;
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error the client can handle.
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto web = client();
    // The result is kept and checked later because the limit holds for any file the process
    // writes. The old limit and handler are put back before the first check.
    const int result = web.TransmitData(heartbeatAt().get(), false, 2);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    // The failed append makes the client try to post the batch, and the status of that post is
    // what the caller receives.
    EXPECT_EQ(result, 500);
    EXPECT_EQ(readFile(batchPath()), earlier);
    mPeer.clearReply("/json/direct");
    EXPECT_EQ(web.TransmitData(heartbeatAt().get(), false, 3), 0);
    // The new envelope directly follows the earlier one, so nothing of the 40 bytes remained in
    // between.
    EXPECT_EQ(readFile(batchPath()), earlier + heartbeatEnvelope(3, false) + ",");
}

// A body TransmitData reports stored is on the medium: a power cut right after it (the batch file
// and its directory as at their last syncs) keeps it. A body whose append cannot be made durable
// while the cloud fails too is not stored (its record comes again) and leaves nothing behind, so
// the try that follows stores it once.
TEST_F(WebInterfaceTest, AStoredBodyOutlivesAPowerCutAndOneNotMadeDurableIsNotStored) {
    const std::string earlier = heartbeatEnvelope(9, false) + ",";
    auto env = [](unsigned serial) { return heartbeatEnvelope(serial, false) + ","; };
    struct Case {
        const char* name;
        bool earlierBatch;  // a batch file left by an earlier run
        // What happens before the cut, given the path of the batch file and a client working on
        // the same root.
        std::function<void(const std::string& batch, KelvaneWebInterface&)> act;
        std::string afterCut;  // "" for no batch file
    };
    auto store = [](KelvaneWebInterface& web, unsigned serial) {
        return web.TransmitData(heartbeatAt().get(), false, serial);
    };
    // Fails syncs of the batch file and, with them, the cloud, so that neither storing nor posting
    // can save the body and TransmitData has to refuse it.
    auto failingSyncs = [this](const std::string& batch) {
        Kelvane::setSyncFailure(batch, EIO);
        mPeer.setReply("/json/direct", CloudReply{500, ""});
    };
    auto workingSyncs = [this] {
        Kelvane::setSyncFailure("", 0);
        mPeer.clearReply("/json/direct");
    };
    const Case cases[] = {
        {"an append that creates the file", false,
         [&](const std::string&, KelvaneWebInterface& web) { ASSERT_EQ(store(web, 1), 0); }, env(1)},
        {"an append to a batch an earlier run left", true,
         [&](const std::string&, KelvaneWebInterface& web) { ASSERT_EQ(store(web, 1), 0); },
         earlier + env(1)},
        {"two appends", false,
         [&](const std::string&, KelvaneWebInterface& web) {
             ASSERT_EQ(store(web, 1), 0);
             ASSERT_EQ(store(web, 2), 0);
         },
         env(1) + env(2)},
        {"an append after a batch was posted and its file removed", false,
         [&](const std::string&, KelvaneWebInterface& web) {
             ASSERT_EQ(store(web, 1), 0);
             ASSERT_EQ(web.SendBatchedMessages(), 200);
             ASSERT_EQ(store(web, 2), 0);
         },
         env(2)},
        {"a posted batch, removed", true,
         [&](const std::string& batch, KelvaneWebInterface& web) {
             // The removal of a posted batch must itself reach the medium. If it did not, the file
             // would return after a cut and its envelopes would be sent again.
             ASSERT_EQ(web.SendBatchedMessages(), 200);
             // The cut below brings back no removed file: the medium is asked here.
             const auto durable = Kelvane::durableImageOf(batch.substr(0, batch.find_last_of('/')));
             // Takes the directory part of the batch path, since the question is which names that
             // directory durably holds.
             ASSERT_TRUE(durable);
             EXPECT_EQ(durable->count("batchedMessages"), 0u) << "a cut would post the batch again";
         },
         ""},
        {"a failed sync of a new file, then the body again", false,
         [&](const std::string& batch, KelvaneWebInterface& web) {
             failingSyncs(batch);
             EXPECT_EQ(store(web, 1), 500);
             // A file whose sync failed may not survive, so it is removed again. If it stayed, the
             // retry would store the same body a second time.
             EXPECT_NE(::access(batch.c_str(), F_OK), 0) << "an unsynced file was left";
             workingSyncs();
             ASSERT_EQ(store(web, 1), 0);
         },
         env(1)},
        {"a failed sync of a batch, then the body again", true,
         [&](const std::string& batch, KelvaneWebInterface& web) {
             failingSyncs(batch);
             EXPECT_EQ(store(web, 1), 500);
             // With an earlier batch in the file, only the new part is taken back and the earlier
             // envelopes stay.
             EXPECT_EQ(readFile(batch), earlier) << "the unsynced append was left";
             workingSyncs();
             ASSERT_EQ(store(web, 1), 0);
         },
         earlier + env(1)},
        {"a failed sync of a new file, nothing tried again", false,
         [&](const std::string& batch, KelvaneWebInterface& web) {
             failingSyncs(batch);
             EXPECT_EQ(store(web, 1), 500);
         },
         ""},
        {"a failed sync of a batch, nothing tried again", true,
         [&](const std::string& batch, KelvaneWebInterface& web) {
             failingSyncs(batch);
             EXPECT_EQ(store(web, 1), 500);
             workingSyncs();
         },
         earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSystemRoot root;
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log")), 0);
        const std::string batch = root.file("/Kelvane/batchedMessages");
        if (c.earlierBatch) {
            ASSERT_TRUE(writeFile(batch, earlier));
        }
        // Set up after the earlier batch is written and before the client exists, so the client's
        // own writes and syncs fall within what the cut can undo.
        Kelvane::test::PowerCut power(root.path());
        auto web = client();
        c.act(batch, web);
        // Some cases end with syncs still failing, so the failure is lifted before the cut and
        // does not reach the next case.
        workingSyncs();
        power.cut();
        if (c.afterCut.empty()) {
            EXPECT_NE(::access(batch.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(readFile(batch), c.afterCut);
        }
    }
}

// While one thread's batch post hangs on a stalled service, the keep-alive's leftover send gives
// up at once; the stalled post itself ends at the low-speed limit.
TEST_F(WebInterfaceTest, ALeftoverBatchYieldsToAStalledBatchPost) {
    CurlEasyHandle::setTransferLimits(TransferLimits{20, 1, 1});
    // The batch is already past full, so TransmitData has to post it before storing its body and
    // hangs in that post.
    ASSERT_TRUE(writeFile(batchPath(), fillerEnvelopes(KelvaneWebInterface::kBatchFullBytes + 1)));
    CloudReply stall;
    stall.stall = true;
    mPeer.setReply("/json/direct", stall);

    int stalledResult = 0;
    std::thread uploader([this, &stalledResult] {
        auto web = client();
        stalledResult = web.TransmitData(heartbeatAt().get(), false, 1);
    });
    // The leftover send may start only when the stalled post has reached the peer; earlier it
    // could find the batch free and post it itself.
    ASSERT_TRUE(mPeer.waitForRequests("/json/direct", 1, std::chrono::seconds(10)));
    auto web = client();
    // 0 here means that another post is under way, not that the batch is empty. It returns without
    // waiting for that post to end.
    EXPECT_EQ(web.TransmitLeftoverBatch(), 0);
    uploader.join();  // bounded by the injected low-speed limit
    // Read after the join, so the uploader thread has finished writing it. The start value 0
    // differs from the expected -1.
    EXPECT_EQ(stalledResult, -1);
    EXPECT_FALSE(gIsConnectedToInternet.load());
    // A single request proves that the leftover send did not post the same batch a second time.
    EXPECT_EQ(mPeer.requestsTo("/json/direct").size(), 1u);
}

// A cloud that accepts and never answers: a POST and a GET each end at the request's total time,
// long before the low-speed limit, as the transfer error the callers handle; once the cloud
// answers again, so do the requests.
TEST_F(WebInterfaceTest, AStalledRequestEndsAtItsTotalTime) {
    TransferLimits limits;
    limits.lowSpeedSeconds = 600;
    limits.requestTotalMs = 300;
    CurlEasyHandle::setTransferLimits(limits);
    struct Case {
        const char* name;
        const char* path;
        std::function<int(KelvaneWebInterface&)> request;
        int failed;
    } cases[] = {
        {"event POST", "/json/direct",
         [](KelvaneWebInterface& web) { return web.TransmitEvent(heartbeatAt().get(), false, 1); }, -1},
        {"server time GET", "/sensor/servertime",
         [](KelvaneWebInterface& web) {
             Kelvane::DateTime time;
             return web.GetServerTime(time);
         },
         -70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudReply stall;
        stall.stall = true;
        mPeer.setReply(c.path, stall);
        gIsConnectedToInternet = true;
        // The request runs in a thread of its own so that the test can stop waiting for it and
        // fail, instead of hanging with it.
        auto asked = std::async(std::launch::async, [&] {
            auto web = client();
            return c.request(web);
        });
        // Far beyond the injected bound; a request that never gives up is released by the peer's stop.
        if (asked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Stopping the peer releases the blocked request. Without that, asked.get() below
            // would wait for good.
            mPeer.stop();
            ADD_FAILURE() << "the stalled request was not abandoned";
        }
        EXPECT_EQ(asked.get(), c.failed);
        EXPECT_FALSE(gIsConnectedToInternet.load());

        mPeer.clearReply(c.path);
        auto web = client();
        // A fresh client succeeds once the stall is lifted, and the connected flag comes back with
        // it.
        EXPECT_EQ(c.request(web), 0);
        EXPECT_TRUE(gIsConnectedToInternet.load());
    }
}

// The registration carries its proof in the signed Password field. The client posts it whichever
// key was used, and the service's refusal comes back as the status 400.
TEST_F(WebInterfaceTest, ARegistrationIsPostedWithoutAnEnvelope) {
    struct Case {
        const char* name;
        const char* key;
        int expected;
    } cases[] = {
        {"signed with the identity key", "k3y", 0},
        {"signed with another key", "other", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mPeer.clearRequests();
        AuthenticationCredentials credentials("SN-1");
        ASSERT_EQ(credentials.Sign(c.key), 0);
        auto web = client("", "");
        EXPECT_EQ(web.InitiateRegistration(credentials), c.expected);
        auto requests = mPeer.requestsTo("/Auth/InitiateDeviceRegistration");
        ASSERT_EQ(requests.size(), 1u);
        cJSON* body = cJSON_Parse(requests[0].body.c_str());
        const cJSON* password = cJSON_GetObjectItemCaseSensitive(body, "Password");
        // The type is tested first because valuestring may be read only for a string. If the body
        // were not JSON, the lookup would give null and the check would fail without a crash.
        EXPECT_TRUE(cJSON_IsString(password) && credentials.password == password->valuestring);
        // An envelope would hold its content under "Body", so the missing key shows that the
        // credentials were posted bare.
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(body, "Body"), nullptr);
        cJSON_Delete(body);
    }
}

TEST_F(WebInterfaceTest, TheCredentialsRecordNamesTheUserOnceAndNeverHoldsThePassword) {
    const std::string path = mRoot.file("/Kelvane/log/userpass.log");
    // Names of this test alone: the record is remembered process-wide, like the file.
    const std::string first = "recorder-" + std::to_string(::getpid());
    const std::string second = first + "-renamed";
    // The file starts out with a readable password and open permissions, as the client must
    // replace the content and also narrow the mode to 0600.
    ASSERT_TRUE(writeFile(path, "User: someone\nPW: secret\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    {
        auto web = client(first, "secret");
        ASSERT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 1), 0);
    }
    EXPECT_EQ(readFile(path), "User: " + first + "\nPW: ****\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask keeps the permission bits and drops those that give the file type.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // With the file gone, a second record for the same user would show up as a new file. A new
    // client object does not matter, because the memory belongs to the process.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    {
        auto web = client(first, "secret");
        ASSERT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 2), 0);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the same user is recorded once";

    {
        auto web = client(second, "secret");
        ASSERT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 3), 0);
    }
    // A changed user name is recorded again, and the password is masked as before.
    EXPECT_EQ(readFile(path), "User: " + second + "\nPW: ****\n");
}

}  // namespace
}  // namespace KelvaneVIRN::test
