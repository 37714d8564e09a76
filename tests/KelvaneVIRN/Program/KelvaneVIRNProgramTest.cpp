// KelvaneVIRN as a program: its command line, its start-up with the bus and the cloud, its
// watchdog and shutdown, and the delivery of a weld through the data repository to the cloud
// across a kill.

#include <signal.h>

#include <regex>
#include <set>

#include "KelvaneDataTypeBase.h"
#include "VirnSystemHarness.h"

namespace KelvaneVIRN::test {
namespace {

using Kelvane::test::readFile;

// Adds nothing to the harness but a suite name. From the harness come the child processes, the
// file root mRoot, the bus client mWatcher and the HTTP peer mPeer that plays the cloud.
class KelvaneVIRNProgramTest : public VirnSystemHarness {};

TEST_F(KelvaneVIRNProgramTest, VersionAndHelpEndWithZero) {
    auto version = child("KelvaneVIRN/KelvaneVIRN", {"-V"});
    ASSERT_TRUE(version->start());
    ASSERT_TRUE(version->waitForExit(10s));
    EXPECT_EQ(version->exitStatus(), 0);
    // regex_match has to cover the whole output, so an extra line would fail the test.
    EXPECT_TRUE(std::regex_match(version->stdoutText(), std::regex("undefined [0-9a-f]{40} dirty\n")))
        << version->stdoutText();

    // Both runs write the same output file.
    const std::string id = version->stdoutText().substr(10, 40);
    // "undefined " is ten characters long, so the 40 digits start at offset 10. They are taken
    // before this run because its output replaces the first. An unknown option prints the help and
    // still ends with 0.
    auto help = child("KelvaneVIRN/KelvaneVIRN", {"-x"});
    ASSERT_TRUE(help->start());
    ASSERT_TRUE(help->waitForExit(10s));
    EXPECT_EQ(help->exitStatus(), 0);
    const std::string text = help->stdoutText();
    // The change id differs between builds, so it is inserted from the version run; the rest must
    // match to the byte, tabs included.
    const std::string expected =
        "Usage: KelvaneVIRN -ft <-c server address> <-s socket name> <-v level> <-p PID file>\n"
        "Version: undefined\n"
        "Change: xx" + id + "\n"
        "Where:\n"
        "-c <server name>  = The non-default server to connect with. The default server is "
        "https://collector.invalid\n"
        "-s <socket name>  = Provide a non-default Unix socket name to run the server with. The default socket "
        "filename is /var/kelvane.unix\n"
        "-p <PID file>     = Indicate that a PID file should be written for this process. If this argument is "
        "not specified, no PID file is written, even for background operation.\n"
        "-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n"
        "-t                = Run the application in test mode. This functionality is intended for debug use and "
        "is not necessary for normal operation.\n"
        "-f              \t= Run application in the foreground (no daemon). Disabled by default.\n"
        "-u\t\t\t\t= Set the username to connect to the KelvaneVIRN server with.\n"
        "-w\t\t\t\t= Set the password to connect to the KelvaneVIRN server with. The password text will not be "
        "printed to the screen.\n"
        "-m\t\t\t\t= Set the machine serial number and override the HAL reported S/N. If this argument is not "
        "specified, the serial number will be acquired from the HAL.\n"
        "-i <key file>     = Set the identity key file to use when authenticating the machine to the KelvaneVIRN "
        "service.\n"
        "-V\t\t\t\t= Show version information.\n";
    // getopt names the unknown option on standard error; standard output is the help alone.
    EXPECT_EQ(text, expected);
}

TEST_F(KelvaneVIRNProgramTest, OptionTextsThenNoBrokerEndsWithMinus107) {
    // Nothing creates this socket file, so connecting to it fails with ENOENT, the -2 in the error
    // text below.
    const std::string missing = mRoot.file("nobody.unix");
    auto program = child("KelvaneVIRN/KelvaneVIRN", {"-f", "-v", "2", "-s", missing, "-c", "http://127.0.0.1:1",
                                                     "-u", "alice", "-w", "s3cret", "-m", "SN9", "-i", "/k/id.key",
                                                     "-p", mRoot.file("virn.pid")});
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->waitForExit(10s));
    // An exit status keeps the low eight bits: 256 - 107 = 149.
    EXPECT_EQ(program->exitStatus(), 149);  // -107
    // The lines follow the order of the arguments. -s prints nothing, and the password appears as
    // asterisks.
    EXPECT_EQ(program->stdoutText(),
              "Running in the foreground\n"
              "Running with KelvaneErrorLog::gVerbosity level 2.\n"
              "Set server to http://127.0.0.1:1\n"
              "Set server username to 'alice'\n"
              "Set server password to ******\n"
              "Set machine serial number to SN9\n"
              "Set identity key file to /k/id.key\n"
              "Generating PID file " + mRoot.file("virn.pid") + ".\n");
    // The line number is matched as any digits, so edits to main.cpp do not break the test. The
    // inner replace escapes regex characters in the path, turning "nobody.unix" into
    // "nobody\.unix".
    EXPECT_TRUE(std::regex_search(
        program->stderrText(),
        std::regex(R"(\[ERROR \(-2\)\] in main\.cpp@ line [0-9]+: Could not connect to the internal )"
                   R"(server at )" + std::regex_replace(missing, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                   R"(\. Aborted launch of KelvaneVIRN\.\nNo such file or directory\n)")))
        << program->stderrText();
    // With -f the process started here is the one that runs on, so its pid is the expected one.
    // The file holds the bare number without a newline and is still there after the failed launch.
    EXPECT_EQ(readFile(mRoot.file("virn.pid")), std::to_string(program->pid()));
}

// No HAL is started and neither -m nor a username is given, which leaves the program without any
// source for a serial.
TEST_F(KelvaneVIRNProgramTest, NoSerialAnywhereEndsWithMinusOneAfterTheHalRequest) {
    auto program = child("KelvaneVIRN/KelvaneVIRN", {"-f", "-s", socket(), "-c", mPeer.baseUrl()});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->waitForExit(20s));
    const auto waited = std::chrono::steady_clock::now() - started;
    // -1 cut to eight bits is 255.
    EXPECT_EQ(program->exitStatus(), 255);
    // The lower bound shows that the program waited for an answer from the HAL before giving up;
    // an immediate exit would fail here.
    EXPECT_GE(waited, 4500ms);
    const std::string error = program->stderrText();
    EXPECT_NE(error.find("] in main.cpp@ line "), std::string::npos) << error;
    EXPECT_NE(error.find("[ERROR (-1)] in "), std::string::npos) << error;
    EXPECT_NE(error.find(": The machine serial number is empty or not specified! Check that the HAL is running or "
                         "the username in the credentials file (" +
                         mRoot.file("Kelvane/virn.json").substr(0) +
                         ") is valid or specify it directly with -m <serial number>. Aborted launch of KelvaneVIRN\n"
                         "Operation not permitted\n"),
              std::string::npos)
        << error;
    // The missing serial ends the launch before anything is sent to the cloud.
    EXPECT_TRUE(mPeer.requests().empty());
}

// Without -m the hardware abstraction service's serial is the machine's.
TEST_F(KelvaneVIRNProgramTest, TestModeReadsWordsUntilQAndPublishesNoLedStatus) {
    // Topics are watched before the program starts, so that a message from early in its start-up
    // is not missed.
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    startHal(false);
    auto program = child("KelvaneVIRN/KelvaneVIRN", {"-t", "-s", socket(), "-c", mPeer.baseUrl()});
    ASSERT_TRUE(program->start("status next q\n"));
    ASSERT_TRUE(program->waitForExit(30s)) << program->stdoutText();
    EXPECT_EQ(program->exitStatus(), 0) << program->stderrText();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(program->stdoutText().rfind("Running in test-mode (DEBUG)\n", 0), 0u) << program->stdoutText();
    EXPECT_EQ(seen("process_ready").size(), 1u);
    // The program has already exited, so no later LED status can follow this check.
    EXPECT_TRUE(seen("kelvane_led_status").empty());
    // firstRequest gives an index into the peer's requests, negative when nothing matches, so it
    // must be checked before it is used as a subscript. The event shows that leaving through "q"
    // also reports the power failure.
    const int powerFail = firstRequest("/json/direct", "\"PowerFail\"");
    ASSERT_GE(powerFail, 0);
    // jsonMember returns JSON text, so the expected string carries its own quotes.
    EXPECT_EQ(jsonMember(mPeer.requests()[powerFail].body, "DeviceSerial"), "\"HALSN\"");
}

// One run through start-up, the cloud refusing and then taking pings, a suggested firmware,
// watchdog periods with and without HTTP traffic, and SIGTERM.
TEST_F(KelvaneVIRNProgramTest, StartsReportsToTheCloudFollowsItAndShutsDown) {
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::TimeSyncType>("time_sync");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::SystemHealth>("system_health");
    watch<Kelvane::FirmwareUpdateStart>("firmware_update_start");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    startHal(false);
    // Set before the start, so that the very first post is already refused.
    mPeer.setReply("/json/direct", CloudReply{401, "", false, false});

    auto program = virn();
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(waitUntil([&] { return !seen("process_ready").empty(); }, 15s)) << program->stderrText();
    EXPECT_EQ(jsonMember(seen("process_ready")[0], "index"), "1024");
    ASSERT_TRUE(waitForSeen("time_sync", "receivedTimeFromCloud", "true", 10s));

    // Start-up order at the cloud: its time, then the two start events.
    ASSERT_TRUE(mPeer.waitForRequests("/json/direct", 3, 15s)) << program->stdoutText();
    const int time = firstRequest("/sensor/servertime");
    const int complete = firstRequest("/json/direct", "KelvaneVirnFirmwareUpdateComplete");
    const int powerOn = firstRequest("/json/direct", "\"PowerOn\"");
    // The index counts requests across paths, so it can be compared between endpoints. A negative
    // time would pass the next comparison, hence this check; the two events need none, since each
    // must be greater than the index before it.
    ASSERT_GE(time, 0);
    EXPECT_LT(time, complete);
    EXPECT_LT(complete, powerOn);

    // The cloud refuses the pings: the sink is not connected.
    ASSERT_EQ(mWatcher.Publish("req_sink_status", Kelvane::RequestType()), 0);
    ASSERT_TRUE(waitUntil([&] { return !seen("sink_status").empty(); }, 10s));
    EXPECT_EQ(jsonMember(seen("sink_status")[0], "sinkName"), "\"kelvanevirn\"");
    EXPECT_EQ(jsonMember(seen("sink_status")[0], "connected"), "false");

    // The cloud takes a ping and suggests a firmware: connected, one update-started event.
    mPeer.addFirmware("app.swu", "firmware image");
    // Replaces the 401. Every post to this path now gets the suggestion, until the reply is
    // cleared below.
    mPeer.setReply("/json/direct",
                   CloudReply{200, R"({"ResponseBodies":[{"Type":"FirmwareUpdate","SuggestedFirmware":"/app.swu"}]})",
                              false, false});
    ASSERT_TRUE(waitForSeen("sink_status", "connected", "true", 10s));
    ASSERT_TRUE(waitForSeen("firmware_update_start", "partGettingUpdated",
                            "\"SuggestedFirmware from KelvaneWebInterface\"", 10s));
    ASSERT_TRUE(waitUntil([&] { return countPosts("KelvaneVirnFirmwareUpdateStarted") >= 1; }, 10s));
    mPeer.clearReply("/json/direct");
    // A "true" has already been seen, so the wait must start behind the messages counted here or
    // it would succeed at once.
    const size_t sinkSeen = seen("sink_status").size();
    ASSERT_EQ(mWatcher.Publish("req_sink_status", Kelvane::RequestType()), 0);
    ASSERT_TRUE(waitForSeen("sink_status", "connected", "true", 10s, sinkSeen));

    // A watchdog period with HTTP traffic checks in.
    ASSERT_TRUE(waitUntil([&] { return !seen("system_health").empty(); }, 10s));
    const int code = std::stoi(jsonMember(seen("system_health")[0], "code"));
    // Both bits of the mask must be set and other bits are free: 0x421 would pass, 0x400 would
    // not.
    EXPECT_EQ(code & 0x420, 0x420) << code;
    EXPECT_EQ(jsonMember(seen("system_health")[0], "processName"), "\"Virn\"");
    // The keep-alive now waits 20 s: the periods after it carry no HTTP and no repository report.
    const std::string log = mRoot.file("Kelvane/log/Virn.log");
    // Reads the whole log again on each call, because the program keeps appending to it. Searching
    // on from at + 1 steps past the match just counted.
    auto quietPeriods = [&] {
        const std::string text = readFile(log);
        int n = 0;
        for (size_t at = text.find("Did not check in because Tx failed. Health: 0d0"); at != std::string::npos;
             at = text.find("Did not check in because Tx failed. Health: 0d0", at + 1)) {
            ++n;
        }
        return n;
    };
    const int quietBefore = quietPeriods();
    // Two more quiet periods have to pass first, so that a check-in earned by earlier traffic does
    // not fall into the window measured next.
    ASSERT_TRUE(waitUntil([&] { return quietPeriods() >= quietBefore + 2; }, 10s)) << readFile(log);
    EXPECT_NE(readFile(log).find("Did not check in because Rx failed. Health: 0d0"), std::string::npos);
    // Compared after one further quiet period; an equal count means that period brought no
    // check-in.
    const size_t healthSeen = seen("system_health").size();
    const int quietNow = quietPeriods();
    ASSERT_TRUE(waitUntil([&] { return quietPeriods() > quietNow; }, 5s));
    EXPECT_EQ(seen("system_health").size(), healthSeen) << "no check-in without HTTP traffic";
    // The earlier wait asked for at least one event. By now several more periods have passed, so a
    // repeated event would have had time to arrive.
    EXPECT_EQ(countPosts("KelvaneVirnFirmwareUpdateStarted"), 1) << "one started event per update";
    EXPECT_FALSE(seen("kelvane_led_status").empty());

    // The refused pings already produced a "false", so only messages after this count may prove
    // the one sent at shutdown.
    const size_t sinkBefore = seen("sink_status").size();
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0) << program->stderrText();
    // Delivery over the bus can lag behind the end of the process, so this still waits although
    // the program has exited.
    EXPECT_TRUE(waitForSeen("sink_status", "connected", "false", 5s, sinkBefore));
    EXPECT_GE(firstRequest("/json/direct", "\"PowerFail\""), 0);
    const std::string out = program->stdoutText();
    // Both lines must stand directly together, and the search for the final line starts from here,
    // which proves the order of the shutdown messages.
    const size_t down = out.find("KelvaneVIRN shutting down\nSending Power Fail\n");
    ASSERT_NE(down, std::string::npos) << out;
    EXPECT_NE(out.find("KelvaneVIRN is down\n", down), std::string::npos) << out;
}

}  // namespace
}  // namespace KelvaneVIRN::test
