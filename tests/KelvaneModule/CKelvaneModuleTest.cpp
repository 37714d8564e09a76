/*
 * Drives a CKelvaneModule over a scripted machine, clock and publisher. A test writes into the
 * shim's data or the machine's file item, makes a call as a module pass would, then compares
 * flags, bus messages, log text, captured stdout or files under a temporary root. The change-log
 * switches are process-wide globals, so the fixture saves them, sets known values and puts them
 * back. Table cases run in order on one module, so a step's expectation can depend on what earlier
 * steps left.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneErrorLog.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "LogCapture.h"
#include "RecordingPublisher.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
using KelvaneApi::CKelvaneModule;
using KelvaneApi::KelvaneMachineFile;
using KelvaneApi::KelvaneMachineLife;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneTest::FakeClock;
using KelvaneTest::FakeMachine;
using KelvaneTest::RecordingPublisher;

// The change-log switches as the process leaves them, restored after each test.
class ChangeLogSwitches {
  public:
    // Must run before the fixture's constructor body sets the globals, or the test's own values
    // would be saved and put back.
    ChangeLogSwitches()
        : mConsole(gLogToConsole),
          mTestLog(gIntegrationLogInitialized),
          mLogger(gModuleTestLogger),
          mVerbosity(KelvaneErrorLog::gVerbosity) {}
    // Assigning the saved pointer also drops a logger the test attached, whose sink writes into a
    // stream the test owned.
    ~ChangeLogSwitches() {
        gLogToConsole = mConsole;
        gIntegrationLogInitialized = mTestLog;
        gModuleTestLogger = mLogger;
        KelvaneErrorLog::gVerbosity = mVerbosity;
    }

  private:
    bool mConsole;
    bool mTestLog;
    std::shared_ptr<spdlog::logger> mLogger;
    int mVerbosity;
};

// A module over a scripted machine, with the system root in a temporary directory.
class KelvaneModuleTest : public testing::Test {
  protected:
    // The folder is made first because the mirror's copies land there and fail without it. The raw
    // machine pointer is taken before the module receives ownership, and is valid only while the
    // module lives.
    KelvaneModuleTest() {
        Kelvane::makeDirectories(root.file("/Kelvane"));
        auto owned = std::make_unique<FakeMachine>();
        machine = owned.get();
        module = std::make_unique<CKelvaneModule>(std::move(owned), clock);
        // The change log starts silent, and a test turns on just what it checks. The mirror's
        // lines do not depend on gLogToConsole and print at verbosity 0 even so.
        gLogToConsole = false;
        gIntegrationLogInitialized = false;
        gModuleTestLogger.reset();
        KelvaneErrorLog::gVerbosity = 0;
    }

    // A reference into the module's own data: what a test writes here is what the next module call
    // reads.
    ShimData& shimData() { return module->mModuleShim.data; }

    // The feeder's identification file as the machine hands it over; a new counter each time.
    void feederFile(const std::string& bytes) {
        machine->file.mFileArray[KelvaneMachineFile::eFileOperatorID].assign(bytes.begin(), bytes.end());
        ++machine->file.mChangeCounter[KelvaneMachineFile::eFileOperatorID];
    }

    struct MirrorRun {
        bool result;
        std::string printed;
    };
    // One mirror call as a pass makes it, with what it printed.
    MirrorRun mirror(bool pc = false) {
        // gtest allows one stdout capture at a time, so a caller must not have its own open around
        // this call.
        testing::internal::CaptureStdout();
        const bool result =
            pc ? module->UpdateFromVeskarFeederQuorvantineId() : module->UpdateFromVeskarFeederOperatorId();
        // Takes over the current change counters after the call, so a retry in a later call cannot
        // come from a counter that still looks new.
        module->mModuleShim.UpdateLastItemChangeCounters();
        return {result, testing::internal::GetCapturedStdout()};
    }

    // A test logger "ModuleTest" writing into memory, as the module log switches would make it.
    std::shared_ptr<std::ostringstream> attachTestLogger() {
        // The sink keeps a reference to this stream, so the caller must hold the returned pointer
        // for as long as the logger may write.
        auto text = std::make_shared<std::ostringstream>();
        auto logger = std::make_shared<spdlog::logger>(
            "ModuleTest", std::make_shared<spdlog::sinks::ostream_sink_st>(*text));
        logger->set_pattern("[%l] %v");
        gModuleTestLogger = logger;
        gIntegrationLogInitialized = true;
        return text;
    }

    // Declared before the module and so destroyed after it, like the switches and the clock; the
    // two copy paths below are also computed from it.
    ScopedSystemRoot root;
    ChangeLogSwitches switches;
    LogCapture log;
    FakeClock clock;
    FakeMachine* machine = nullptr;
    std::unique_ptr<CKelvaneModule> module;
    RecordingPublisher bus;
    const std::string operatorCopy = root.file(CKelvaneModule::VESKAR_OPERATOR_ID_FILE);
    const std::string pcCopy = root.file(CKelvaneModule::VESKAR_QUORVANTINE_ID_FILE);
};

// SetProductMode swaps a pair of flags in the module and the same pair in mStatusLogic.
// IsQuorvantineEnabledAndValid needs both the mode and the feeder level: level 1 with the mode on
// is false, and so is level 3 with the mode off.
TEST_F(KelvaneModuleTest, ProductModeSetsTheModulesAndTheDisplaysFlags) {
    EXPECT_TRUE(module->mVirnIsEnabled);
    EXPECT_FALSE(module->mQuorvantineIsEnabled);

    shimData().machineStatus.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 3;  // Veskar
    module->SetProductMode(true);
    EXPECT_TRUE(module->mQuorvantineIsEnabled);
    EXPECT_FALSE(module->mVirnIsEnabled);
    EXPECT_TRUE(module->mStatusLogic.isQuorvantineEnabled);
    EXPECT_FALSE(module->mStatusLogic.isVirnEnabled);
    EXPECT_TRUE(module->IsQuorvantineEnabledAndValid());

    shimData().machineStatus.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 1;
    EXPECT_FALSE(module->IsQuorvantineEnabledAndValid());

    module->SetProductMode(false);
    shimData().machineStatus.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 3;
    EXPECT_FALSE(module->IsQuorvantineEnabledAndValid());
    EXPECT_TRUE(module->mVirnIsEnabled);
    EXPECT_TRUE(module->mStatusLogic.isVirnEnabled);
    EXPECT_FALSE(module->mStatusLogic.isQuorvantineEnabled);
}

// 0x0302 and 0x0102 share the low byte 2, so the second step changes nothing. Value 5 has no
// catalogue but is still taken as the language, while 0x00C8 (200) is refused and leaves 5 in
// place. A refused value is reported once while it repeats; 0x00FF counts as a new one, and so
// does 0x00C8 once Spanish has come between.
TEST_F(KelvaneModuleTest, DisplayLanguageFollowsTheLowByteOfTheMachinesIndex) {
    const std::string setLine = "[WATCHING] Set language. error code (0 == OK): ";
    struct Step {
        const char* name;
        unsigned index;
        int language;    // the display's language after the step
        bool raised;     // the display text must be built again
        int setLines;    // language loads logged so far
        int errorLines;  // unusable indexes logged so far
    };
    // Each step starts from the state the step before left.
    const Step steps[] = {
        {"English in the low byte", 0x0302, I18N::eLanguageEnglishNA, true, 1, 0},
        {"same low byte, other high byte", 0x0102, I18N::eLanguageEnglishNA, false, 1, 0},
        {"no catalogue for this value", 0x0005, 5, true, 2, 0},
        {"beyond the enumeration", 0x00C8, 5, false, 2, 1},
        {"the same value again", 0x00C8, 5, false, 2, 1},
        {"another one beyond", 0x00FF, 5, false, 2, 2},
        {"Spanish", 0x0003, I18N::eLanguageSpanishLA, true, 3, 2},
        {"beyond again after a language", 0x00C8, I18N::eLanguageSpanishLA, false, 3, 3},
    };
    module->Update();  // index 0: "none" is a change from the default
    // Clears what the first Update raised and logged, so the running counts in the table start
    // from zero.
    module->mStatusLogic.isUiLinesUpdateReceived = false;
    log.clear();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        shimData().lastKnownGlobalMemorySlotSettings.set_LanguageIndex(s.index);
        EXPECT_NO_THROW(module->Update());
        EXPECT_EQ(static_cast<int>(module->mStatusLogic.currentLanguage), s.language);
        // The exchange reads the flag and clears it, so a true left by one step cannot pass for
        // the next step's.
        EXPECT_EQ(module->mStatusLogic.isUiLinesUpdateReceived.exchange(false), s.raised);
        EXPECT_EQ(log.count(setLine), s.setLines);
        EXPECT_EQ(log.count("[error] The machine's language index"), s.errorLines);
    }
    EXPECT_TRUE(module->mStatusLogic.translator.IsFallbackActive());
}

// Setting the error carries a code and a message; clearing it sends an empty code with a message
// of its own. Successful publishes log nothing, which the last check holds.
TEST_F(KelvaneModuleTest, ConnectionStatusAndErrorRecord) {
    EXPECT_TRUE(module->PublishPowerSourceConnectionStatus(&bus, true));
    EXPECT_TRUE(module->PublishPowerSourceConnectionStatus(&bus, false));
    const auto states = bus.on("power_source_connection");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].as<Kelvane::PowerSourceConnection>().get_isConnected());
    EXPECT_FALSE(states[1].as<Kelvane::PowerSourceConnection>().get_isConnected());

    struct Case {
        bool set;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {true, "ConnectionError", "Power Source failed to connect. Timeout occured."},
        {false, "", "Power Source has connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        bus.messages.clear();
        // The clock moves after the module was built, so the timestamp matches only if it is read
        // when publishing: 7 seconds past the start in the first case, 14 in the second.
        clock.Advance(std::chrono::seconds(7));
        EXPECT_TRUE(module->PublishPowerSourceConnectionErrorUpdate(&bus, c.set));
        const auto records = bus.on("error_log");
        ASSERT_EQ(records.size(), 1u);
        auto& record = records[0].as<Kelvane::ErrorLogType>();
        EXPECT_EQ(record.get_code(), c.code);
        EXPECT_EQ(record.get_message(), c.message);
        EXPECT_EQ(record.get_timestamp().ToISO8601String(), clock.WallNow().ToISO8601String());
    }
    EXPECT_EQ(log.text(), "");
}

// Both failures return false and log one error per call: a null publisher gives a pointer error, a
// bus whose result is -107 the FAILURE TO lines.
TEST_F(KelvaneModuleTest, PublishesThatDoNotGoOutAreFailures) {
    EXPECT_FALSE(module->PublishPowerSourceConnectionStatus(nullptr, true));
    EXPECT_FALSE(module->PublishPowerSourceConnectionErrorUpdate(nullptr, false));
    EXPECT_EQ(log.text(),
              "[error] CKelvaneModule::PublishPowerSourceConnectionStatus - pointer error.\n"
              "[error] CKelvaneModule::PublishPowerSourceConnectionErrorUpdate - pointer error.\n");

    log.clear();
    bus.result = -107;
    EXPECT_FALSE(module->PublishPowerSourceConnectionStatus(&bus, true));
    EXPECT_FALSE(module->PublishPowerSourceConnectionErrorUpdate(&bus, true));
    EXPECT_EQ(log.text(),
              "[error] FAILURE TO: Publish POWER_SOURCE_CONNECTION message. "
              "KelvaneModule::PublishPowerSourceConnectionStatus()\n"
              "[error] FAILURE TO: Published Connection Error message. "
              "KelvaneModule::PublishPowerSourceConnectionErrorUpdate()\n");
}

// A change is judged on the state number, not on the time or the printed name: state 1 with a new
// time prints nothing, while 12 to 13 prints a line although neither has a name. The largest
// 64-bit time must come out unsigned and whole.
TEST_F(KelvaneModuleTest, StateChangeLog) {
    gLogToConsole = true;
    KelvaneMachineStatus& status = shimData().machineStatus;
    struct Step {
        const char* name;
        uint32_t state;
        uint64_t time;
        bool changed;
        const char* printed;
    };
    // Each step starts from the state the step before left.
    const Step steps[] = {
        {"first state: the old one is unknown", 1, 12345, true,
         "==== Changes for Power Supply [State] Information ====\n"
         "    Power Source [State] changed at 12345 from unknown to Idle\n"},
        {"unchanged, a new time", 1, 12400, false, ""},
        {"welding", 5, 18446744073709551615ull, true,
         "==== Changes for Power Supply [State] Information ====\n"
         "    Power Source [State] changed at 18446744073709551615 from Idle to Welding\n"},
        {"service has no name", 12, 20000, true,
         "==== Changes for Power Supply [State] Information ====\n"
         "    Power Source [State] changed at 20000 from Welding to unknown\n"},
        {"setup has none either", 13, 20001, true,
         "==== Changes for Power Supply [State] Information ====\n"
         "    Power Source [State] changed at 20001 from unknown to unknown\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        status.mCountArray[KelvaneMachineStatus::eCountOperatingState] = s.state;
        status.mTimeArray[KelvaneMachineStatus::eTimeStateChange] = s.time;
        testing::internal::CaptureStdout();
        EXPECT_EQ(module->UpdateChangedSystemStateInformation(true), s.changed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.printed);
        // The raw number is kept even where it has no name, since the next step is compared
        // against it.
        EXPECT_EQ(static_cast<uint32_t>(module->mSysStateInfo.PowerSourceState), s.state);
    }
}

// The stored arc time starts at 0 and moves with each reported change, so 100 and then 160 give
// two lines. The second call sees 100 again and must add none, which is why one capture spans all
// three calls.
TEST_F(KelvaneModuleTest, LifeChangeLog) {
    gLogToConsole = true;
    uint32_t& arc = shimData().machineLife.mTimerArray[KelvaneMachineLife::eTimerArcs];
    arc = 100;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(module->UpdateChangedSystemLifeInformation(true));
    EXPECT_FALSE(module->UpdateChangedSystemLifeInformation(true));
    arc = 160;
    EXPECT_TRUE(module->UpdateChangedSystemLifeInformation(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "==== Changes for Power Supply [Life] Information ====\n"
              "    Power Source [State] changed from 0 to 100\n"
              "==== Changes for Power Supply [Life] Information ====\n"
              "    Power Source [State] changed from 100 to 160\n");
    EXPECT_EQ(module->mSysLifeInfo.LifeArcTime_Secs, 160u);
}

// The return value tells of a change whatever the switches are, so both calls return true even
// where nothing is written. Verbosity -1 silences a console that is on, and 3 does not open one
// that is off. The test logger gets its lines with the console off too, but not when logChanges is
// false.
TEST_F(KelvaneModuleTest, ChangeLogLinesGoWhereTheSwitchesSay) {
    struct Case {
        const char* name;
        bool logChanges;
        bool console;
        int verbosity;
        bool testLogger;
        bool onStdout;
    };
    const Case cases[] = {
        {"console on", true, true, 0, false, true},    {"console on, quiet", true, true, -1, false, false},
        {"console off", true, false, 3, false, false}, {"test logger only", true, false, 0, true, false},
        {"both", true, true, 1, true, true},           {"changes not logged", false, true, 0, true, false},
    };
    uint32_t& arc = shimData().machineLife.mTimerArray[KelvaneMachineLife::eTimerArcs];
    KelvaneMachineStatus& status = shimData().machineStatus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLogToConsole = c.console;
        KelvaneErrorLog::gVerbosity = c.verbosity;
        gIntegrationLogInitialized = false;
        // Drops the logger of the case before, whose stream ended with that case.
        gModuleTestLogger.reset();
        const auto testLog = c.testLogger ? attachTestLogger() : nullptr;
        // Both values must differ from the stored ones in each case. Silent cases move the stored
        // value on too: the fourth case logs 3 to 4 after two cases that wrote nothing.
        ++arc;
        status.mCountArray[KelvaneMachineStatus::eCountOperatingState] ^= 1;

        testing::internal::CaptureStdout();
        EXPECT_TRUE(module->UpdateChangedSystemStateInformation(c.logChanges));
        EXPECT_TRUE(module->UpdateChangedSystemLifeInformation(c.logChanges));
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string lifeLine = "    Power Source [State] changed from " + std::to_string(arc - 1) +
                                     " to " + std::to_string(arc) + "\n";
        EXPECT_EQ(printed.find(lifeLine) != std::string::npos, c.onStdout) << printed;
        EXPECT_EQ(printed.empty(), !c.onStdout) << printed;
        if (testLog) {
            const std::string logged = testLog->str();
            EXPECT_EQ(logged.find("[info] ==== Changes for Power Supply [State] Information ====\n") !=
                          std::string::npos,
                      c.logChanges)
                << logged;
            EXPECT_EQ(logged.find("[info] " + lifeLine) != std::string::npos, c.logChanges) << logged;
        }
    }
}

// The mirror acts when the feeder's file and the copy disagree about existing: bytes without a
// copy make one, a copy without bytes is removed, and otherwise it returns false and prints
// nothing. A copy ends at the first NUL or at 4096 bytes, so 5000 letters become 4096.
TEST_F(KelvaneModuleTest, OperatorFileMirrorFollowsTheFeeder) {
    const std::string removed =
        "VESKAR USB TRANSITION - The USB stick has been removed from the Tarrowind Veskar Feeder\n"
        "KelvaneModule ===== Successfully removed Tarrowind Veskar Feeder USB file =====\n";
    const std::string copied =
        "VESKAR USB TRANSITION - The USB stick has been inserted into the Tarrowind Veskar Feeder\n"
        "KelvaneModule ===== Successfully copied Tarrowind Veskar Feeder USB file =====\n";

    // Nothing offered, nothing held.
    MirrorRun run = mirror();
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.printed, "");

    struct Case {
        const char* name;
        std::string offered;
        std::string copy;
    };
    // Lengths are given explicitly because a string built from a plain literal stops at its first
    // NUL. A leading NUL still counts as an offered file, unlike zero bytes, which mean no stick.
    const Case cases[] = {
        {"text up to the first NUL", std::string("ID\0rest", 7), "ID"},
        {"longer than the buffer", std::string(5000, 'A'), std::string(4096, 'A')},
        {"NUL first: an empty copy", std::string("\0ID", 3), ""},
        {"NUL just past the buffer", std::string(4096, 'B') + std::string(1, '\0') + "C",
         std::string(4096, 'B')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feederFile(c.offered);
        run = mirror();
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.printed, copied);
        ASSERT_TRUE(std::filesystem::is_regular_file(operatorCopy));
        EXPECT_EQ(readFile(operatorCopy), c.copy);

        // A new file on the stick while the copy exists leaves the copy as it is.
        feederFile("other");
        run = mirror();
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.printed, "");
        EXPECT_EQ(readFile(operatorCopy), c.copy);

        // The stick pulled: the machine's file item empties.
        feederFile("");
        run = mirror();
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.printed, removed);
        EXPECT_FALSE(std::filesystem::exists(operatorCopy));
        // With both sides empty a further pass does nothing, and the next case starts without a
        // copy, which it needs to be copied at all.
        EXPECT_FALSE(mirror().result);
    }
}

// No file was delivered here, so the removal rests on the copy found on disk and not on a
// remembered insertion.
TEST_F(KelvaneModuleTest, CopyPresentAtStartWithoutAStickIsRemoved) {
    ASSERT_TRUE(writeFile(operatorCopy, "old"));
    const MirrorRun run = mirror();
    EXPECT_TRUE(run.result);
    EXPECT_FALSE(std::filesystem::exists(operatorCopy));
}

// A failed step is not taken as done: without a new counter from the feeder, the next pass tries
// again and prints the same lines. Once the folder is back, the copy succeeds from the bytes still
// offered.
TEST_F(KelvaneModuleTest, FailedMirrorStepsAreTriedAgain) {
    const std::string notCopied =
        "VESKAR USB TRANSITION - The USB stick has been inserted into the Tarrowind Veskar Feeder\n"
        "KelvaneModule - ??? Could not retrieve or write the buffer from Tarrowind API ???\n";
    std::filesystem::remove_all(root.file("/Kelvane"));
    feederFile("ID");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const MirrorRun run = mirror();
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.printed, notCopied);
    }
    Kelvane::makeDirectories(root.file("/Kelvane"));
    EXPECT_TRUE(mirror().result);
    EXPECT_EQ(readFile(operatorCopy), "ID");

    // A copy that cannot be deleted stays, and its removal is tried on every pass.
    std::filesystem::remove(operatorCopy);
    // A folder with something in it takes the copy's place: it exists, but a plain remove fails
    // because it is not empty.
    std::filesystem::create_directories(operatorCopy + "/held");
    feederFile("");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const MirrorRun run = mirror();
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.printed,
                  "VESKAR USB TRANSITION - The USB stick has been removed from the Tarrowind Veskar Feeder\n"
                  "KelvaneModule - ??? Could not removed Tarrowind Veskar Feeder USB file ???\n");
    }
}

// This mirror reads the same feeder item as the operator's but writes its own path, so the
// operator's copy must not appear.
TEST_F(KelvaneModuleTest, PcFileMirrorHasItsOwnFileAndLines) {
    feederFile(std::string("PC-7\0x", 6));
    MirrorRun run = mirror(true);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(
        run.printed,
        "Quorvantine_id USB TRANSITION - The USB stick has been inserted into the Tarrowind Veskar Feeder\n"
        "KelvaneModule ===== Successfully copied Quorvantine Tarrowind Veskar Feeder USB file =====\n");
    EXPECT_EQ(readFile(pcCopy), "PC-7");
    EXPECT_FALSE(std::filesystem::exists(operatorCopy));

    feederFile("");
    run = mirror(true);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(
        run.printed,
        "VESKAR USB TRANSITION - The Quorvantine_id USB stick has been removed from the Tarrowind Veskar "
        "Feeder\n"
        "KelvaneModule ===== Successfully removed Tarrowind Veskar Feeder Quorvantine_id USB file =====\n");
    EXPECT_FALSE(std::filesystem::exists(pcCopy));

    // Quiet: the copy is made without a line.
    KelvaneErrorLog::gVerbosity = -1;
    feederFile("PC-8");
    run = mirror(true);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(readFile(pcCopy), "PC-8");
}

// Non-zero values are planted first, so that the zeros afterwards show a reset.
TEST_F(KelvaneModuleTest, NewConnectionMakesTheFacadeReadEverythingAgain) {
    machine->connected = true;
    shimData().last_status_counter = 9;
    shimData().machineStatus.mCountArray[KelvaneMachineStatus::eCountOperatingState] = 5;
    module->InitializeNewConnection();
    EXPECT_EQ(shimData().last_status_counter, 0u);
    EXPECT_EQ(shimData().machineStatus.mCountArray[KelvaneMachineStatus::eCountOperatingState], 0u);
    EXPECT_EQ(machine->idleSleep1us, 1000u);
}

}  // namespace
