// The machine facade as KelvaneModule uses it, against the simulated machine as a program on
// 127.0.0.2: the program sees nothing of the library but its public header and links only the
// shared library. The facade is driven only by Update(true) and up to 24 Update(false) while host
// actions are queued; every wait is bounded. ctest runs each case in a process of its own.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "KelvaneMachineTarrowindDas.h"
#include "LoopbackPorts.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::emulated;
using Kelvane::test::TempDir;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::KelvaneMachineTarrowindDas;
using Clock = std::chrono::steady_clock;

// Under an emulator every pass costs many times as much: the machine's bounds stretch with it,
// and CPU shares say nothing about the target.
std::chrono::milliseconds scaled(std::chrono::milliseconds bound) { return Kelvane::test::stretched(bound); }

size_t openSockets() {
    size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(path.c_str(), target, sizeof(target) - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<uint8_t> patternBytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

class FacadeAcceptance : public ::testing::Test {
  protected:
    void SetUp() override {
        sNotified.clear();
        port = Kelvane::test::freeUdpPortOn127002();
        const std::string link =
            "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=02:00:00:00:00:0A";
        ::setenv("KELVANE_MACHINE_LINK", link.c_str(), 1);
        operatorFile = patternBytes(1300, 1);
        quorvantineFile = patternBytes(700, 9);
        Kelvane::test::writeFile(dir.file("operator_id.cfg"),
                                 std::string(operatorFile.begin(), operatorFile.end()));
        Kelvane::test::writeFile(dir.file("quorvantine_id.cfg"),
                                 std::string(quorvantineFile.begin(), quorvantineFile.end()));
    }

    // The power source, the wire feeder (node 3, trigger and advance held) with the medium on
    // node 2, a user interface on node 4.
    std::vector<std::string> machineArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--bind",
                                         "127.0.0.2:" + std::to_string(port),
                                         "--welding-power-source",
                                         "--nodes",
                                         "5",
                                         "--media-node",
                                         "2",
                                         "--media-file",
                                         "operator_id.cfg=" + dir.file("operator_id.cfg"),
                                         "--media-file",
                                         "quorvantine_id.cfg=" + dir.file("quorvantine_id.cfg"),
                                         "--feeder",
                                         "1127=0x0007@0",
                                         "--ui",
                                         "4:32"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    bool startMachine(std::vector<std::string> extra = {}) {
        simulator =
            std::make_unique<ChildProcess>(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                                           machineArgs(std::move(extra)), dir.path());
        return simulator->start() && simulator->waitForOutput("machine simulator on", 10s);
    }
    void killMachine() {
        simulator->signal(SIGKILL);
        ASSERT_TRUE(simulator->waitForExit(5s));
    }

    // As KelvaneModule builds it.
    void buildFacade() {
        machine =
            std::make_unique<KelvaneMachineTarrowindDas>(KelvaneMachineCommon::eSystemMonitorVirn, true, 1);
        machine->SetItemChangeCounterFunction([](uint8_t item) { sNotified.push_back(item); });
        machine->SetStatusInterval(10000);
    }
    // One pass of KelvaneModule's loop, with its settings on each new connection.
    void pass() {
        machine->Update(true);
        for (int i = 0; i < 24 && machine->IsProcessing(false); ++i) machine->Update(false);
        const bool connected = machine->IsConnected();
        if (connected && !wasConnected) {
            machine->mActiveSleep1us = 100;
            machine->mIdleSleep1us = 1000;
            machine->SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 0);
            machine->SetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive, 1);
            machine->SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 0);
            machine->mRequestedMachineMode = KelvaneMachineCommon::eMachineModeNormal;
        }
        wasConnected = connected;
    }
    bool runUntil(std::chrono::milliseconds timeout, const std::function<bool()>& until) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pass();
            if (until && until()) return true;
        }
        return false;
    }
    void runFor(std::chrono::milliseconds time) { runUntil(time, {}); }
    bool notified(uint8_t item) const {
        for (uint8_t n : sNotified)
            if (n == item) return true;
        return false;
    }
    std::vector<uint8_t> fileNow() const { return machine->mFile.mFileArray[0]; }

    TempDir dir;
    uint16_t port = 0;
    std::vector<uint8_t> operatorFile;
    std::vector<uint8_t> quorvantineFile;
    std::unique_ptr<ChildProcess> simulator;
    std::unique_ptr<KelvaneMachineTarrowindDas> machine;
    bool wasConnected = false;
    static inline std::vector<uint8_t> sNotified;
};

TEST_F(FacadeAcceptance, ConnectsAndReadsTheMachine) {
    constexpr uint16_t kVirtualSlot = 64514;
    ASSERT_TRUE(startMachine({"--virtual-slot", std::to_string(kVirtualSlot)}));
    testing::internal::CaptureStdout();
    buildFacade();
    const bool connected = runUntil(scaled(3s), [&] { return machine->IsConnected(); });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connected) << out;
    EXPECT_NE(out.find("KMT: Connected to system network as node "), std::string::npos) << out;

    KelvaneApi::KelvaneMachineStatus status;
    KelvaneApi::KelvaneMachineInfo info;
    KelvaneApi::KelvaneMachineLife life;
    KelvaneApi::KelvaneMachineInput input;
    KelvaneApi::KelvaneMachinePartList parts;
    KelvaneApi::KelvaneMachineProgramList programs;
    using Input = KelvaneApi::KelvaneMachineInput;
    // Each snapshot is read again whenever it is handed out, until it shows the machine. The
    // identity file comes last, after the file engine's waits of a second each: about 3 s on an
    // idle machine, up to 12 s with every core loaded three times over.
    bool haveStatus = false, haveInfo = false, haveLife = false, haveParts = false, havePrograms = false;
    const bool read = runUntil(scaled(20s), [&] {
        haveStatus = machine->GetStatus(status) || haveStatus;
        haveInfo = machine->GetInfo(info, false) || haveInfo;
        haveLife = machine->GetLife(life) || haveLife;
        machine->GetInput(input, false);
        haveParts = machine->GetPartList(parts) || haveParts;
        havePrograms = machine->GetProgramList(programs) || havePrograms;
        return haveStatus && haveInfo && haveLife && havePrograms && haveParts &&
               parts.mFieldEntryCount == 5 &&
               input.mSignalArray[Input::eSignalLeftTrigger].ActiveState == Input::eStateActive &&
               fileNow().size() == operatorFile.size();
    });
    EXPECT_TRUE(read) << "status " << haveStatus << " info " << haveInfo << " life " << haveLife << " parts "
                      << parts.mFieldEntryCount << " programs " << havePrograms << " file "
                      << fileNow().size();

    EXPECT_EQ(status.mCountArray[KelvaneApi::KelvaneMachineStatus::eCountOperatingState],
              KelvaneApi::KelvaneMachineStatus::eStateIdle);
    EXPECT_NE(status.mChangeCounter, 0u);
    // The slot as the machine's time table reports it, and as its node status does.
    EXPECT_EQ(status.mCountArray[KelvaneApi::KelvaneMachineStatus::eCountActiveSlot], kVirtualSlot);
    EXPECT_EQ(machine->GetActiveVirtualSlot(), kVirtualSlot);
    EXPECT_STREQ(info.mTextArray[KelvaneApi::KelvaneMachineInfo::eTextPowerSourceFirmware], "123456AB3");
    EXPECT_EQ(input.mSignalArray[Input::eSignalLeftTrigger].ActiveState, Input::eStateActive);
    EXPECT_EQ(input.mSignalArray[Input::eSignalLeftAdvance].ActiveState, Input::eStateActive);
    EXPECT_EQ(input.mSignalArray[Input::eSignalLeftIgnore].ActiveState, Input::eStateInactive);
    EXPECT_EQ(input.mSignalArray[Input::eSignalRightTrigger].ActiveState, Input::eStateInvalid);
    EXPECT_EQ(parts.mFieldEntryCount, 5u);
    bool ownClass = false;
    for (size_t i = 0; i < parts.mFieldEntryCount; ++i)
        ownClass = ownClass || parts.mInformationArray[i].DeviceClass == 47;
    EXPECT_TRUE(ownClass) << "the module's own entry";
    EXPECT_EQ(programs.mValidProgramCount, 10u);
    EXPECT_EQ(fileNow(), operatorFile);
    EXPECT_EQ(machine->mFile.mChangeCounter[0], 1u);

    // The PC application's monitor brings its own file.
    machine->mSystemMonitor = KelvaneMachineCommon::eSystemMonitorQuorvantine;
    EXPECT_TRUE(runUntil(scaled(20s), [&] { return fileNow() == quorvantineFile; })) << fileNow().size();
}

TEST_F(FacadeAcceptance, AMachineThatVanishesAndReturnsIsReadAgain) {
    ASSERT_TRUE(startMachine());
    buildFacade();
    KelvaneApi::KelvaneMachineStatus status;
    // Reading a machine is many exchanges: the same bound as the first test's reading, which a
    // loaded machine needs.
    ASSERT_TRUE(runUntil(
        scaled(20s), [&] { return machine->GetStatus(status) && fileNow().size() == operatorFile.size(); }));
    ASSERT_TRUE(runUntil(scaled(5s), [&] {
        return notified(KelvaneMachine::eItemInfo) && notified(KelvaneMachine::eItemPartList);
    }));

    testing::internal::CaptureStdout();
    killMachine();
    const bool lost = runUntil(scaled(8s), [&] { return !machine->IsConnected(); });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(lost);
    EXPECT_NE(out.find("KMT: Disconnected from system network."), std::string::npos) << out;
    runFor(200ms);
    for (uint8_t item = 0; item < KelvaneMachine::eItems; ++item) {
        SCOPED_TRACE(static_cast<int>(item));
        EXPECT_FALSE(machine->ItemDataIsValid(static_cast<KelvaneMachine::ItemEnum>(item)));
        EXPECT_EQ(machine->mChangeCounter[item], 0u);
    }
    EXPECT_FALSE(machine->GetStatus(status));

    sNotified.clear();
    ASSERT_TRUE(startMachine());
    EXPECT_TRUE(runUntil(scaled(15s), [&] { return machine->GetStatus(status); }));
    EXPECT_TRUE(runUntil(scaled(20s), [&] { return fileNow() == operatorFile; }));
    // The counters start again from 0 and climb back past the values notified before the loss:
    // every item is reported again.
    EXPECT_TRUE(runUntil(scaled(8s), [&] {
        return notified(KelvaneMachine::eItemInfo) && notified(KelvaneMachine::eItemStatus) &&
               notified(KelvaneMachine::eItemPartList);
    }));
}

TEST_F(FacadeAcceptance, TextsIntervalAndTheSingleton) {
    const size_t socketsBefore = openSockets();
    ASSERT_TRUE(startMachine());
    buildFacade();
    ASSERT_TRUE(runUntil(scaled(3s), [&] { return machine->IsConnected(); }));
    EXPECT_GT(openSockets(), socketsBefore);

    machine->mText.mTextArray[KelvaneApi::KelvaneMachineText::eTextOperatorID] = u"JD-0042";
    uint16_t text[16];
    ASSERT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 0, text, 16), 8);
    EXPECT_EQ(std::u16string(text, text + 8), std::u16string(u"JD-0042") + u'\0');
    EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 0, text, 0), 0);
    EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 7, text, 16), 1);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50100, 0, text, 16), 0);

    machine->SetStatusInterval(0);
    EXPECT_EQ(machine->GetStatusInterval(), 100000u);
    machine->SetStatusInterval(5000);
    EXPECT_EQ(machine->GetStatusInterval(), 10000u);

    {
        // A second facade installs nothing: the singleton keeps the machine and its texts.
        KelvaneMachineTarrowindDas second(KelvaneMachineCommon::eSystemMonitorVirn, true, 1);
        EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, machine.get());
        second.mText.mTextArray[KelvaneApi::KelvaneMachineText::eTextOperatorID] = u"OTHER";
        EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 0, text, 16), 8);
    }
    runFor(300ms);
    EXPECT_TRUE(machine->IsConnected()) << "the runtime still runs";

    machine.reset();
    EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, nullptr);
    EXPECT_EQ(openSockets(), socketsBefore) << "the singleton's socket is closed";
    EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 0, text, 16), 0);
}

KelvaneApi::KelvaneMachineSlot slot(uint16_t id,
                                    std::vector<KelvaneApi::KelvaneMachineSlot::FieldStruct> fields) {
    KelvaneApi::KelvaneMachineSlot out;
    out.mVirtualSlot = id;
    out.mFieldVector = std::move(fields);
    return out;
}

TEST_F(FacadeAcceptance, SlotActionsOnTheMachinesSlots) {
    using KelvaneApi::ActionResultEnum;
    ASSERT_TRUE(startMachine({"--system-setting", "1102=9", "--system-setting", "1103=3"}));
    buildFacade();
    KelvaneApi::KelvaneMachineStatus status;
    ASSERT_TRUE(runUntil(scaled(8s), [&] { return machine->GetStatus(status); }));
    uint32_t code = 0, value = 0;
    ActionResultEnum result = KelvaneApi::eActionResultNone;
    // Passes until the action has a final result.
    auto finish = [&](uint32_t serial) {
        return runUntil(scaled(20s), [&] {
            result = machine->GetRequestedActionResult(serial, code, value, false);
            return result >= KelvaneApi::eActionResultDone;
        });
    };
    auto release = [&](uint32_t serial) {
        machine->GetRequestedActionResult(serial, code, value, true);
        runFor(100ms);
    };

    // A new virtual slot is selected and done once the machine shows it.
    constexpr uint16_t kActive = 64513;
    uint32_t serial = machine->RequestAction(KelvaneApi::eActionSetActiveSlot, kActive, 0);
    ASSERT_NE(serial, 0u);
    ASSERT_TRUE(finish(serial));
    EXPECT_EQ(result, KelvaneApi::eActionResultDone);
    EXPECT_EQ(value, kActive);
    EXPECT_EQ(machine->GetActiveVirtualSlot(), kActive);
    release(serial);
    // The slot already active: done after one update.
    serial = machine->RequestAction(KelvaneApi::eActionSetActiveSlot, kActive, 0);
    ASSERT_NE(serial, 0u);
    machine->Update(false);
    EXPECT_EQ(machine->GetRequestedActionResult(serial, code, value, true), KelvaneApi::eActionResultDone);
    EXPECT_EQ(value, kActive);
    runFor(100ms);
    // A plain slot that is not active is refused; serial 0 tells why.
    EXPECT_EQ(machine->RequestAction(KelvaneApi::eActionSetActiveSlot, 5, 0), 0u);
    ASSERT_TRUE(finish(0));
    EXPECT_EQ(result, KelvaneApi::eActionResultError);
    EXPECT_EQ(code, 19u);
    EXPECT_EQ(value, 5u);
    release(0);

    // The system settings read and the active slot written: no setup mode, DATA with 2 slots.
    KelvaneApi::KelvaneMachineSlotList list;
    list.mSlotVector = {slot(65281, {{1102, 1023, 0, 0}, {1103, 1023, 0, 0}}),
                        slot(kActive, {{1100, 512, 55, 40}, {1101, 1023, 0, 0}})};
    serial = machine->RequestAction(KelvaneApi::eActionSetSlotList, list);
    ASSERT_NE(serial, 0u);
    ASSERT_TRUE(finish(serial));
    EXPECT_EQ(result, KelvaneApi::eActionResultData);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(machine->GetSlotCount(), 2u);
    const KelvaneApi::KelvaneMachineSlot& settings = machine->GetConstSlot(0, true);
    ASSERT_EQ(settings.mFieldVector.size(), 2u);
    // The machine's system settings, read without leaving the active slot.
    EXPECT_EQ(settings.mFieldVector[0].Token, 1102);
    EXPECT_EQ(settings.mFieldVector[0].Value, 9);
    EXPECT_EQ(settings.mFieldVector[1].Token, 1103);
    EXPECT_EQ(settings.mFieldVector[1].Value, 3);
    const KelvaneApi::KelvaneMachineSlot& active = machine->GetConstSlot(1, true);
    ASSERT_EQ(active.mFieldVector.size(), 2u);
    EXPECT_EQ(active.mFieldVector[0].Value, 55) << "written and read back";
    EXPECT_EQ(active.mFieldVector[0].Unit, 512);
    EXPECT_THROW(machine->GetConstSlot(2, true), std::out_of_range);
    EXPECT_EQ(machine->RequestAction(KelvaneApi::eActionSetActiveSlot, kActive, 0), 0u) << "not released yet";
    EXPECT_EQ(machine->GetRequestedActionResult(serial, code, value, true), KelvaneApi::eActionResultData);
    runFor(100ms);
    EXPECT_EQ(machine->GetRequestedActionResult(serial, code, value, false), KelvaneApi::eActionResultNone);
    EXPECT_EQ(code, 0u);

    // Two inactive slots: setup mode, each selected, written and read back, the active one again.
    list.mSlotVector = {slot(64514, {{1100, 512, 21, 0}, {1101, 513, 22, 0}}),
                        slot(64515, {{1100, 512, 31, 0}, {1101, 1023, 0, 0}})};
    serial = machine->RequestAction(KelvaneApi::eActionSetSlotList, list);
    ASSERT_NE(serial, 0u);
    ASSERT_TRUE(finish(serial));
    EXPECT_EQ(result, KelvaneApi::eActionResultData);
    EXPECT_EQ(machine->GetConstSlot(0, true).mFieldVector[1].Value, 22);
    EXPECT_EQ(machine->GetConstSlot(1, true).mFieldVector[0].Value, 31);
    release(serial);
    EXPECT_TRUE(runUntil(scaled(5s), [&] {
        return machine->GetActiveVirtualSlot() == kActive &&
               machine->GetMachineMode(true) == KelvaneMachineCommon::eMachineModeNormal;
    }));

    // Beyond the limits: 256 slots, or a slot of 64 fields.
    list.mSlotVector.assign(256, slot(kActive, {{1100, 1023, 0, 0}}));
    EXPECT_EQ(machine->RequestAction(KelvaneApi::eActionSetSlotList, list), 0u);
    list.mSlotVector = {
        slot(kActive, std::vector<KelvaneApi::KelvaneMachineSlot::FieldStruct>(64, {1100, 1023, 0, 0}))};
    EXPECT_EQ(machine->RequestAction(KelvaneApi::eActionSetSlotList, list), 0u);
}

// CPU time over a stretch of the loop; a loop that spins takes all of the wall time.
double cpuShareOver(std::chrono::milliseconds wall, const std::function<void()>& pass) {
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    while (Clock::now() - start < wall) pass();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpuSeconds() - cpu0) / elapsed;
}

// Two loops' CPU shares taken in alternating short slices over the same stretch, so that a load
// the rest of the machine puts on and takes off in the meantime weighs on both alike.
std::pair<double, double> cpuSharesSideBySide(std::chrono::milliseconds wall, const std::function<void()>& first,
                                              const std::function<void()>& second) {
    constexpr int kSlices = 20;
    const auto slice = wall / (2 * kSlices);
    double firstShare = 0, secondShare = 0;
    for (int i = 0; i < kSlices; ++i) {
        firstShare += cpuShareOver(slice, first) / kSlices;
        secondShare += cpuShareOver(slice, second) / kSlices;
    }
    return {firstShare, secondShare};
}

// A loop that paces itself takes a few per cent of the CPU, a spin all of it: a second tells
// them apart.
constexpr std::chrono::milliseconds kMeasure = 1s;

TEST_F(FacadeAcceptance, AnIdleLoopDoesNotSpin) {
    if (emulated()) GTEST_SKIP() << "CPU time under an emulator is not the target's";
    ASSERT_TRUE(startMachine());
    buildFacade();
    KelvaneApi::KelvaneMachineStatus status;
    ASSERT_TRUE(runUntil(scaled(8s), [&] { return machine->GetStatus(status); }));
    runFor(500ms);  // the first reads settle
    const double idle = cpuShareOver(kMeasure, [&] { pass(); });
    EXPECT_LT(idle, 0.5) << "connected and idle";
    // The measure itself: a loop that never lets the facade pause takes what the machine gives a
    // thread that never sleeps. When the machine gives it most of a core, that is at least twice
    // the idle loop's share (a sanitized pass costs the idle loop a fifth of a core or more); when
    // a parallel test run and a build load every core, the idle loop's share grows with its
    // slowed passes while a spinning thread gets half a core or less, and only the first holds.
    const auto [available, spin] = cpuSharesSideBySide(kMeasure, [] {}, [&] { machine->Update(false); });
    EXPECT_GT(spin, std::max(0.1, 0.6 * available)) << "a thread that never sleeps gets " << available;
    if (available >= 0.8) {
        EXPECT_GT(spin, 2 * idle) << "a thread that never sleeps gets " << available;
    }

    killMachine();
    ASSERT_TRUE(runUntil(scaled(8s), [&] { return !machine->IsConnected(); }));
    EXPECT_LT(cpuShareOver(kMeasure, [&] { pass(); }), 0.5) << "the machine gone";
}

TEST_F(FacadeAcceptance, AConfigurationTheMachineNeverCompletesDoesNotSpin) {
    if (emulated()) GTEST_SKIP() << "CPU time under an emulator is not the target's";
    // The power source answers its first few data-access commands, then nothing: the host keeps
    // waiting on answers and asking again.
    ASSERT_TRUE(startMachine({"--answers", "3"}));
    buildFacade();
    ASSERT_TRUE(runUntil(scaled(3s), [&] { return machine->IsConnected(); }));
    runFor(300ms);
    EXPECT_TRUE(machine->IsProcessing(true)) << "the host is still at work";
    EXPECT_LT(cpuShareOver(kMeasure, [&] { pass(); }), 0.5);
    EXPECT_FALSE(machine->ItemDataIsValid(KelvaneMachine::eItemInfo));
}

TEST_F(FacadeAcceptance, AConfigurationTheMachineRefusesDoesNotSpin) {
    if (emulated()) GTEST_SKIP() << "CPU time under an emulator is not the target's";
    // Everything is answered but the configuration's lists: the host gives the configuration up.
    ASSERT_TRUE(startMachine({"--refuse-config"}));
    buildFacade();
    testing::internal::CaptureStdout();
    machine->mLogLevel = KelvaneMachineCommon::eLogLevelVerbose;
    const bool connected = runUntil(scaled(3s), [&] { return machine->IsConnected(); });
    runFor(300ms);
    const double share = cpuShareOver(kMeasure, [&] { pass(); });
    machine->mLogLevel = KelvaneMachineCommon::eLogLevelNone;
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connected);
    EXPECT_LT(share, 0.5);
    EXPECT_NE(out.find("Configuration Error"), std::string::npos) << out.substr(0, 4000);
    for (uint8_t item = 0; item < KelvaneMachine::eItems; ++item)
        EXPECT_FALSE(machine->ItemDataIsValid(static_cast<KelvaneMachine::ItemEnum>(item))) << int(item);
}

}  // namespace
