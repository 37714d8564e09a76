/*
 * Drives the module shim through main-loop passes over a scripted machine and a clock moved by
 * hand, and checks what it publishes, queues and asks of the machine. A test fills in fields of
 * the machine, delivers the items that carry them and runs passes; a pass lets the library work,
 * lets the shim react to changed counters and takes over those counters last. Messages given to
 * the publisher land in a recorder, while the weld stream sends through its own client, so its
 * tests need a broker on a temporary socket. Many checks look straight into the shim's queue,
 * states and counters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BusRecorder.h"
#include "Common/MemorySlots/WeldLibraryFile.h"
#include "FakeClock.h"
#include "FakeMachine.h"
#include "JsonPath.h"
#include "KelvaneLib/EventCommon.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/Tarrowind/CModuleShim.h"
#include "RecordingPublisher.h"
#include "TempDir.h"

namespace {

using KelvaneApi::CModuleShim;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineInfo;
using KelvaneApi::KelvaneMachineInput;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneTest::FakeClock;
using KelvaneTest::FakeMachine;
using KelvaneTest::RecordingPublisher;
using namespace std::chrono_literals;

// Appears as the prefix of the published feeder revision, for example 245901AB3.
constexpr uint32_t kFeederPartNumber = 245901;

// A shim over a scripted machine, publishing into a recorder, with the system root in a
// temporary directory. The bus broker is started only by the tests that need the stream's
// own client connected.
class ModuleShimTest : public ::testing::Test {
  protected:
    explicit ModuleShimTest(bool makeKelvaneDirectory = true) {
        // Runs after the members are initialised, so the shim already exists here, but Initialize
        // has not been called yet.
        if (makeKelvaneDirectory) {
            Kelvane::makeDirectories(root.file("/Kelvane"));
        }
    }

    // Without polling the idle state queues no poll of its own: the queue holds only what a test
    // asked for.
    bool initialize(bool quorvantine = false, bool polling = false) {
        // Answers false when no broker listens on busPath. The shim can still be used then, so
        // tests without a broker ignore the result.
        return shim->Initialize(quorvantine, &bus, polling, busPath);
    }

    // A connected machine, idle, with an advanced feeder on LEFT_1 and every item delivered.
    void makeValidMachine(double amperageClass = 400, uint16_t feederRevision = 0x0443) {
        // Also serves as the machine's return after a loss. It sets the slot and the system mode
        // again, so a test that wants other values must set them after this call.
        machine->connected = true;
        machine->activeVirtualSlot = KelvaneApi::eSlotAdvancedLeft1;
        machine->activeSystemMode = 4096;
        KelvaneMachineStatus& status = machine->status;
        status.mFlagArray[KelvaneMachineStatus::eFlagValid] = true;
        status.mCountArray[KelvaneMachineStatus::eCountOperatingState] = 1;
        status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 3;
        machine->info.mNumberArray[KelvaneMachineInfo::eNumberAmperageClass] = amperageClass;
        // The text fields are fixed char arrays; snprintf with their size cuts a longer text and
        // still ends it with a null.
        std::snprintf(machine->info.mTextArray[KelvaneMachineInfo::eTextMachineSerialNumber],
                      sizeof(machine->info.mTextArray[0]), "%s", "MS1234");
        std::snprintf(machine->info.mTextArray[KelvaneMachineInfo::eTextMachineStockNumber],
                      sizeof(machine->info.mTextArray[0]), "%s", "907765");
        machine->partList->mInformationArray[3] = {kFeederPartNumber, feederRevision, 28};
        // Delivered after the fields are filled, so the next pass finds complete data.
        for (auto item : {KelvaneMachine::eItemStatus, KelvaneMachine::eItemInfo, KelvaneMachine::eItemLife,
                          KelvaneMachine::eItemPartList}) {
            machine->Deliver(item);
        }
    }

    // One main-loop pass while the machine is connected.
    void pass() {
        // The order matters. Update finds news by comparing current counters with the last ones,
        // so taking them over any earlier would hide every change from it.
        shim->UpdateApi();
        shim->Update(false);
        shim->UpdateLastItemChangeCounters();
    }

    // Each call delivers a new status even when the flag keeps its value, which is what gives the
    // weld stream another sample.
    void setArc(bool on) {
        machine->status.mFlagArray[KelvaneMachineStatus::eFlagWeldingArc] = on;
        machine->Deliver(KelvaneMachine::eItemStatus);
    }

    // `statuses` passes of 100 ms, each with a new status that shows the arc.
    void weldFor(int statuses) {
        // The clock moves after the pass, so the first status stands at 0 ms and the clock ends at
        // statuses * 100 ms: for 5 statuses the last is at 400 ms and the clock stops at 500 ms.
        for (int i = 0; i < statuses; ++i) {
            setArc(true);
            pass();
            clock.Advance(100ms);
        }
    }

    // The entry stays set, so later passes see the trigger held until a test changes it.
    void pullTrigger() { machine->feedback[{2, 1300}] = 0x08; }

    // as() casts to a reference, so a payload of another type on this channel throws std::bad_cast
    // instead of giving a wrong code.
    std::vector<uint32_t> apiErrors() const {
        std::vector<uint32_t> codes;
        for (const auto& message : bus.on("api_error")) {
            codes.push_back(message.as<Kelvane::ShimErrorMessage>().get_ErrorCode());
        }
        return codes;
    }

    // Reads the error the shim keeps from the last request, unlike apiErrors(), which lists the
    // codes that were published.
    uint16_t shimError() {
        Kelvane::ShimErrorMessage message;
        shim->GetShimErrorMessage(message);
        return static_cast<uint16_t>(message.get_ErrorCode());
    }

    // A running retrieve of the active slot, waiting for the machine's data.
    bool startRetrieveAction() {
        // The result of Initialize is ignored because no broker runs. One pass comes before the
        // request so that the shim has taken in the machine's data. False means the request was
        // refused or the state was not reached.
        initialize();
        makeValidMachine();
        pass();
        return shim->RequestRetrieveActiveMemorySlot() && runUntil(&shim->waitForDataState);
    }

    // Passes until the state machine stands in `state` (at most 20).
    bool runUntil(const State* state) {
        // The limit turns a state machine that is stuck into a failed test instead of an endless
        // loop. If the state is already current, no pass runs.
        for (int i = 0; i < 20 && shim->currentState != state; ++i) {
            pass();
        }
        return shim->currentState == state;
    }

    Kelvane::test::ScopedSystemRoot root;
    Kelvane::test::TempDir dir;
    std::string busPath = dir.file("bus.unix");
    FakeClock clock;
    RecordingPublisher bus;
    // Must be declared before shim: makeShim sets it while shim is being initialised, and a later
    // declaration would put it back to null.
    FakeMachine* machine = nullptr;
    std::unique_ptr<CModuleShim> shim{makeShim()};

    std::unique_ptr<CModuleShim> makeShim() {
        auto fake = std::make_unique<FakeMachine>();
        // The pointer is taken before the move, as the shim owns the machine afterwards. It is
        // valid only as long as that shim lives.
        machine = fake.get();
        return std::make_unique<CModuleShim>(std::move(fake), clock);
    }
};

// The broker on a temporary socket, so the cloud stream's own client connects.
class ModuleShimWithBrokerTest : public ModuleShimTest {
  protected:
    // SetUp runs before the test body, so the broker already listens when a test calls Initialize
    // or connects a recorder.
    void SetUp() override { ASSERT_EQ(server.Start(busPath), 0); }
    Kelvane::EventServer server;
};

TEST_F(ModuleShimWithBrokerTest, TheFirstValidIdlePassPublishesIdentitySettingsThenProcessReady) {
    struct Case {
        double amperageClass;
        uint16_t revision;
        uint32_t powerSourceType;
        std::string feederRevision;
    };
    // Class 349.9 gives type 0, 350 gives 1 and 400 gives 2. Revision 0x0443 splits into 1, 2 and
    // 3 and reads as AB3; 0x0020 has only its middle part set and reads as A; 0 reads as a dash.
    const Case cases[] = {
        {400, 0x0443, 2, std::to_string(kFeederPartNumber) + "AB3"},
        {349.9, 0, 0, std::to_string(kFeederPartNumber) + "-"},
        {350, 0x0020, 1, std::to_string(kFeederPartNumber) + "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amperageClass);
        bus.messages.clear();
        // The old shim goes first, so two of them never share the broker and the recorder. Its
        // machine is destroyed with it, and makeShim points machine at the new one.
        shim.reset();
        shim = makeShim();
        ASSERT_TRUE(initialize());
        EXPECT_EQ(machine->statusInterval, 100000u);

        // Without the life record the device data is not valid yet: nothing goes out.
        makeValidMachine(c.amperageClass, c.revision);
        // Takes back one of the deliveries made by makeValidMachine, both its valid mark and its
        // count.
        machine->itemValid.reset(KelvaneMachine::eItemLife);
        machine->changeCounter[KelvaneMachine::eItemLife] = 0;
        pass();
        EXPECT_TRUE(bus.messages.empty());

        machine->Deliver(KelvaneMachine::eItemLife);
        pass();
        // The order is part of the check: identity, then settings, and process_ready last.
        ASSERT_EQ(bus.messages.size(), 3u);
        EXPECT_EQ(bus.messages[0].channel, "device_identity");
        EXPECT_EQ(bus.messages[1].channel, "device_settings");
        EXPECT_EQ(bus.messages[2].channel, "process_ready");
        auto& identity = bus.messages[0].as<Kelvane::DeviceIdentity>();
        EXPECT_EQ(identity.get_powerSourceType(), c.powerSourceType);
        EXPECT_EQ(identity.get_feederType(), 5u);
        EXPECT_EQ(identity.get_feederFirmwareRev(), c.feederRevision);
        EXPECT_EQ(identity.get_powerSourceReportedSerialNumber(), "MS1234");
        EXPECT_EQ(identity.get_powerSourceStockNumber(), "907765");
        EXPECT_EQ(bus.messages[1].as<Kelvane::DeviceSettings>().get_powerSourceReportedSerialNumber(),
                  "MS1234");
        EXPECT_EQ(bus.messages[2].as<Kelvane::ProcessReady>().get_index(), 2048);
        EXPECT_TRUE(shim->DidSendProcessReady());

        // Nothing changed: nothing again.
        pass();
        EXPECT_EQ(bus.messages.size(), 3u);
    }
}

TEST_F(ModuleShimTest, AFailedProcessReadyIsRetriedAndAnErrorClassIsLogged) {
    initialize();
    makeValidMachine();
    // Just this channel fails, so the identity and the settings still go out in the first pass.
    bus.resultOn["process_ready"] = -111;
    pass();
    EXPECT_FALSE(shim->DidSendProcessReady());
    bus.resultOn.clear();
    pass();
    EXPECT_TRUE(shim->DidSendProcessReady());
    // The refused attempt is recorded too, which makes two messages for one success.
    EXPECT_EQ(bus.on("process_ready").size(), 2u);

    machine->status.mCountArray[KelvaneMachineStatus::eCountErrorClass] = 3;
    machine->Deliver(KelvaneMachine::eItemStatus);
    pass();
    const auto logs = bus.on("error_log");
    ASSERT_EQ(logs.size(), 1u);
    auto& log = logs[0].as<Kelvane::ErrorLogType>();
    EXPECT_EQ(log.get_code(), "3");
    // The expected text comes from the library's own function, so the test follows its wording.
    EXPECT_EQ(log.get_message(),
              Kelvane::GetGenericErrorTypeString(static_cast<Kelvane::_GenericErrorType_e>(3)));
    // The error class is still 3, and an unchanged class must not be logged a second time.
    pass();
    EXPECT_EQ(bus.on("error_log").size(), 1u);
}

TEST_F(ModuleShimTest, RequestsAreQueuedOnceAndRefusalsLeaveNoStaleError) {
    initialize();
    makeValidMachine();
    pass();
    ShimActionRequestQueue& queue = shim->data.requestQueue;

    // Two retrieve-alls: one queued, the second answers true with error 1.
    ASSERT_TRUE(shim->RequestRetrieveAllMemorySlots());
    // Both requests answer true, so only the error tells them apart: 0 for the queued one, 1 for
    // the one that was already waiting.
    EXPECT_EQ(shimError(), 0);
    ASSERT_TRUE(shim->RequestRetrieveAllMemorySlots());
    EXPECT_EQ(shimError(), 1);
    ASSERT_EQ(queue.GetSize(), 1u);
    EXPECT_EQ(queue.Front().virtualSlots.size(), 8u) << "a single feeder: LEFT_1 .. LEFT_8";
    queue.requestQueue.clear();

    // A download announced for 3 slots queues with the third entry.
    ASSERT_TRUE(shim->RequestDownloadFleetManagementMemorySlots(3));
    Kelvane::FleetManagementDownloadRequest slot;
    // Entries are collected until the announced number is reached; the queue has to stay empty for
    // the first two.
    for (uint32_t id = 1; id <= 2; ++id) {
        slot.set_Id(id);
        ASSERT_TRUE(shim->EnqueueMemorySlotForDownload(slot));
        EXPECT_TRUE(queue.IsEmpty());
    }
    slot.set_Id(9);
    ASSERT_TRUE(shim->EnqueueMemorySlotForDownload(slot));
    ASSERT_EQ(queue.GetSize(), 1u);
    EXPECT_EQ(queue.Front().requestCode, ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT);
    EXPECT_EQ(queue.Front().fleetManagementSlotsToDownload.size(), 3u);
    // Ids 1 and 2 are the first slots on the left. The left side has eight, so Id 9 is the first
    // slot on the right.
    EXPECT_EQ(queue.Front().virtualSlots,
              (std::vector<uint16_t>{KelvaneApi::eSlotAdvancedLeft1, KelvaneApi::eSlotAdvancedLeft2,
                                     KelvaneApi::eSlotAdvancedRight1}));

    // Refusals: each leaves error 0 behind, whatever an earlier request left.
    struct Refusal {
        // The request is a callable because some rows need a step before the call that must be
        // refused.
        const char* what;
        std::function<bool()> request;
    };
    Kelvane::WeldControlDownloadRequest weldControl;
    weldControl.set_Id(40);
    // Two sides of eight slots make 16, so 17 is more than there are and Id 40 names no slot. The
    // first row is refused because the three entries above used up their announcement; the second
    // announces one entry first, so that the Id alone is the reason.
    const Refusal refusals[] = {
        {"entry not announced",
         [&] {
             slot.set_Id(2);
             return shim->EnqueueMemorySlotForDownload(slot);
         }},
        {"entry with Id 40",
         [&] {
             shim->RequestDownloadFleetManagementMemorySlots(1);
             slot.set_Id(40);
             return shim->EnqueueMemorySlotForDownload(slot);
         }},
        {"announcement of 0", [&] { return shim->RequestDownloadFleetManagementMemorySlots(0); }},
        {"announcement of 17", [&] { return shim->RequestDownloadFleetManagementMemorySlots(17); }},
        {"weld control with Id 40", [&] { return shim->RequestDownloadWeldControlMemorySlot(weldControl); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The first call makes sure a retrieve is queued and the second is then a duplicate, which
        // leaves error 1 behind.
        ASSERT_TRUE(shim->RequestRetrieveActiveMemorySlot());
        ASSERT_TRUE(shim->RequestRetrieveActiveMemorySlot());
        ASSERT_EQ(shimError(), 1) << "a stale error to be cleared";
        // Taken after the two requests, so the comparison covers the refused one alone.
        const size_t before = queue.GetSize();
        EXPECT_FALSE(refusal.request());
        EXPECT_EQ(shimError(), 0);
        EXPECT_EQ(queue.GetSize(), before);
    }
    // A slot after the announced count is refused as well.
    ASSERT_TRUE(shim->RequestDownloadFleetManagementMemorySlots(1));
    slot.set_Id(4);
    // This entry uses up the announcement of one, so the same slot is refused right after it.
    EXPECT_TRUE(shim->EnqueueMemorySlotForDownload(slot));
    EXPECT_FALSE(shim->EnqueueMemorySlotForDownload(slot));

    // While an update is pending every request is refused with error 1.
    queue.requestQueue.clear();
    shim->NotifyPowerSourceThatKelvaneWantsToUpdate();
    // Error 1 comes with false here, while a duplicate request answers true with the same error. A
    // caller has to look at both.
    EXPECT_FALSE(shim->RequestRetrieveActiveMemorySlot());
    EXPECT_EQ(shimError(), 1);
    Kelvane::GlobalMemorySlotDownload global;
    EXPECT_FALSE(shim->RequestDownloadGlobalMemorySlot(global));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(ModuleShimTest, RetrieveAllTakesBothSidesOfADualFeederAndNeedsAnAdvancedSlot) {
    initialize();
    makeValidMachine();
    machine->status.mFlagArray[KelvaneMachineStatus::eFlagWireFeederDual] = true;
    // The shim works on its own copy of the status, so the flag counts only after a delivery and a
    // pass.
    machine->Deliver(KelvaneMachine::eItemStatus);
    pass();
    ASSERT_TRUE(shim->RequestRetrieveAllMemorySlots());
    EXPECT_EQ(shim->data.requestQueue.Front().virtualSlots.size(), 16u);
    EXPECT_EQ(shim->data.requestQueue.Front().virtualSlots.back(), KelvaneApi::eSlotAdvancedRight8);

    shim->data.requestQueue.requestQueue.clear();
    // Takes effect without a delivery or a pass, so the active slot is not part of the copied
    // items.
    machine->activeVirtualSlot = 0;
    EXPECT_FALSE(shim->RequestRetrieveAllMemorySlots());
    EXPECT_EQ(shimError(), 1);
    EXPECT_TRUE(shim->data.requestQueue.IsEmpty());
}

TEST_F(ModuleShimTest, AnArcDuringAnActionReleasesItWithoutATriggerError) {
    ASSERT_TRUE(startRetrieveAction());
    ASSERT_TRUE(shim->data.isPerformingAction);

    // Arc and trigger arrive in the same pass. A trigger is expected while welding, so it must not
    // be reported as an interruption of the action.
    setArc(true);
    pullTrigger();
    pass();
    EXPECT_FALSE(shim->data.isPerformingAction);
    ASSERT_FALSE(machine->resultQueries.empty());
    // The last query must be a release, which ends the shim's hold on the machine's data for the
    // weld.
    EXPECT_TRUE(machine->resultQueries.back().release);
    EXPECT_EQ(shim->currentState, &shim->waitForDataState) << "the state machine stands still while welding";
    pass();
    EXPECT_TRUE(apiErrors().empty());
}

TEST_F(ModuleShimTest, ATriggerPulledDuringASlotActionIsReportedOnceButNotDuringAPoll) {
    ASSERT_TRUE(startRetrieveAction());
    pullTrigger();
    pass();
    pass();
    // The trigger is held for two passes, yet code 3 goes out once.
    EXPECT_EQ(apiErrors(), std::vector<uint32_t>{3});

    // Back to idle; a poll with the trigger held raises nothing.
    shim->data.requestQueue.requestQueue.clear();
    // The state is changed directly, so nothing of the interrupted retrieve runs on.
    shim->transitionFunction(shim->currentState, &shim->idleState);
    // This mark is what limits the report to one. Left set, it would keep the poll silent for the
    // wrong reason and the last check would prove nothing.
    shim->data.wasTriggerPulledDuringAction = false;
    bus.messages.clear();
    ShimActionRequest poll;
    poll.requestCode = ShimActionRequest::POLL;
    shim->data.requestQueue.SafelyPushBack(poll);
    // The trigger is still held from above, so the poll reaches this state under the condition
    // that was reported before.
    ASSERT_TRUE(runUntil(&shim->waitForDataState));
    pass();
    EXPECT_TRUE(apiErrors().empty());
}

TEST_F(ModuleShimTest, AConnectionInServiceModeReportsTheEndOfTheUpdateAndSetsThePacing) {
    machine->activeSystemMode = 4104;
    // The machine is not connected yet, so the mode set above must have no effect.
    shim->InitPowerSourceConnection();
    EXPECT_TRUE(apiErrors().empty()) << "no connection, nothing happens";

    initialize();
    makeValidMachine();
    // Set again because makeValidMachine has put the mode back to 4096.
    machine->activeSystemMode = 4104;
    pass();
    // Any value other than 0 will do; it makes the reset checked below visible.
    shim->data.lastKnownSettingsResetCounter = 5;
    shim->InitPowerSourceConnection();
    EXPECT_EQ(apiErrors(), std::vector<uint32_t>{2});
    EXPECT_EQ(machine->connectionSettings[KelvaneApi::KelvaneMachineCommon::eConnectHighPriorityStatus], 0u);
    EXPECT_EQ(machine->connectionSettings[KelvaneApi::KelvaneMachineCommon::eConnectDelayRefreshWhileActive],
              1u);
    EXPECT_EQ(machine->connectionSettings[KelvaneApi::KelvaneMachineCommon::eConnectReceiveWaitTime1us], 0u);
    EXPECT_EQ(machine->requestedMode, KelvaneApi::KelvaneMachineCommon::eMachineModeNormal);
    EXPECT_EQ(machine->activeSleep1us, 100u);
    EXPECT_EQ(machine->idleSleep1us, 1000u);
    EXPECT_EQ(shim->data.lastKnownSettingsResetCounter, 0u);
    // The library counts from 0 on a new connection, so the remembered counters have to start
    // there as well.
    EXPECT_EQ(shim->data.last_status_counter, 0u);

    // The next pass reads and publishes the identity again.
    bus.messages.clear();
    // Emptied so that the identity read next differs from the remembered one and is published.
    shim->lastKnownIdentity = Kelvane::DeviceIdentity();
    pass();
    EXPECT_EQ(bus.on("device_identity").size(), 1u);
}

TEST_F(ModuleShimTest, UpdateApiRunsTheLibraryAtMostTwentyFiveTimes) {
    // The library keeps saying that it has more work, so only the shim's own limit can end the
    // loop.
    machine->processing = true;
    shim->UpdateApi();
    ASSERT_EQ(machine->updates.size(), 25u);
    // The first library pass of a call gets true and the last gets false. An idle library, checked
    // below, gets a single pass with true.
    EXPECT_TRUE(machine->updates.front());
    EXPECT_FALSE(machine->updates.back());
    machine->updates.clear();
    machine->processing = false;
    shim->UpdateApi();
    EXPECT_EQ(machine->updates, std::vector<bool>{true});
}

TEST_F(ModuleShimTest, AFailedStreamStartLeavesEverythingWired) {
    // No broker listens: the stream cannot connect.
    EXPECT_FALSE(initialize());
    // The stream is chosen and the states are linked although the start failed, so the module goes
    // on without its cloud stream.
    EXPECT_EQ(shim->weldDataStream, &shim->virnWeldDataStream);
    EXPECT_EQ(shim->currentState, &shim->idleState);
    EXPECT_EQ(shim->states.size(), 14u);
    EXPECT_EQ(shim->waitForNoneState.nextStates.at(ShimActionRequest::POLL), &shim->pollMemorySlotsState);
    makeValidMachine();
    pass();
    EXPECT_TRUE(shim->DidSendProcessReady());
    // A whole request still runs up to the wait for data, which shows that the state machine does
    // not depend on the stream.
    ASSERT_TRUE(shim->RequestRetrieveActiveMemorySlot());
    EXPECT_TRUE(runUntil(&shim->waitForDataState));
}

TEST_F(ModuleShimTest, ThePcModeStartsThePcStream) {
    EXPECT_FALSE(initialize(true)) << "no bridge listens";
    // The first argument of Initialize selects the stream, and the choice holds although the start
    // failed.
    EXPECT_EQ(shim->weldDataStream, &shim->quorvantineWeldDataStream);
    EXPECT_EQ(shim->currentState, &shim->idleState);
}

TEST_F(ModuleShimTest, WithoutInitializeAPassRunsNeitherStreamNorStates) {
    makeValidMachine();
    pass();
    EXPECT_EQ(shim->currentState, nullptr);
    EXPECT_EQ(bus.messages.size(), 0u) << "no client yet";
    // The counters are still taken over, so the library side of a pass works before Initialize.
    EXPECT_EQ(shim->data.current_status_counter, machine->changeCounter[KelvaneMachine::eItemStatus]);
}

class ModuleShimWithoutKelvaneDirectoryTest : public ModuleShimTest {
  protected:
    // Leaves the root without its /Kelvane directory, so a file cannot be created there.
    ModuleShimWithoutKelvaneDirectoryTest() : ModuleShimTest(false) {}
};

TEST_F(ModuleShimWithoutKelvaneDirectoryTest, AnUnwritableModifiabilityFileKeepsEverySlotModifiable) {
    EXPECT_FALSE(initialize());
    // Every entry must be modifiable, so the missing file does not lock any slot.
    for (bool modifiable : shim->data.memorySlotModifiableSettings) {
        EXPECT_TRUE(modifiable);
    }
    EXPECT_EQ(shim->currentState, &shim->idleState);
    makeValidMachine();
    pass();
    EXPECT_TRUE(shim->DidSendProcessReady());
}

// A library with work queued (a table being read) takes in a new arc status in each of its
// passes: every one of them is a sample of the weld, however many library passes a main-loop
// pass would allow.
TEST_F(ModuleShimWithBrokerTest, EveryStatusTheLibraryTakesInBecomesASampleWhileItIsBusy) {
    // Connected before the shim starts, so no message can be sent before someone listens.
    Kelvane::test::BusRecorder recorder(busPath, {"weld_trigger_start", "weld_trace_data"});
    ASSERT_TRUE(recorder.connected());
    ASSERT_TRUE(initialize());
    makeValidMachine();
    pass();
    // Below the 25 library passes that one UpdateApi call allows, so without special care all of
    // them could fall into a single main-loop pass.
    constexpr int kStatuses = 12;
    int delivered = 0;
    machine->processing = true;
    // Called from inside the library's pass, so each status arrives while UpdateApi is still
    // running and not between two main-loop passes.
    machine->onUpdate = [&] {
        if (delivered < kStatuses) {
            setArc(true);
            ++delivered;
        }
    };
    // The bound of 36 passes ends the test even if statuses stop coming in. One status for each
    // pass would need 12.
    for (int passes = 0; passes < 3 * kStatuses && delivered < kStatuses; ++passes) {
        pass();
        clock.Advance(100ms);
    }
    // One more pass, so that the status delivered last can become a sample too.
    pass();
    ASSERT_EQ(delivered, kStatuses);
    ASSERT_NE(recorder.next("weld_trigger_start"), nullptr);
    int samples = 0;
    // Waits long for the samples still expected and then only briefly for a surplus one, which
    // would make the count wrong.
    while (recorder.next("weld_trace_data", samples < kStatuses ? 3000ms : 300ms) != nullptr) {
        ++samples;
    }
    EXPECT_EQ(samples, kStatuses);
    // A library with nothing new to give still gets its passes.
    machine->onUpdate = nullptr;
    machine->updates.clear();
    shim->UpdateApi();
    // With no new status coming in, the busy library gets the full 25 passes again.
    EXPECT_EQ(machine->updates.size(), 25u);
}

TEST_F(ModuleShimWithBrokerTest, AMachineLostMidWeldEndsTheWeldAtTheDisconnection) {
    Kelvane::test::BusRecorder recorder(busPath,
                                        {"weld_trigger_start", "weld_trace_data", "weld_trigger_end"});
    ASSERT_TRUE(recorder.connected());
    ASSERT_TRUE(initialize());
    makeValidMachine();
    pass();
    // Five statuses from 0 to 400 ms; the clock stands at 500 ms when the machine is lost.
    weldFor(5);
    EXPECT_TRUE(shim->IsWelding());
    machine->connected = false;
    EXPECT_FALSE(shim->IsWelding()) << "the last status copy keeps its arc flag";
    shim->UpdateApi();
    // The second call must not end the weld again, which the last check confirms.
    shim->UpdateApi();

    ASSERT_NE(recorder.next("weld_trigger_start"), nullptr);
    auto end = recorder.next("weld_trigger_end");
    ASSERT_NE(end, nullptr);
    const cJSON* duration = Kelvane::test::jsonMember(end.get(), {"metrics", "ArcDuration", "Value"});
    ASSERT_TRUE(cJSON_IsNumber(duration));
    // 0.5 s runs from the first arc to the loss. Counting to the last status would give 0.4 s.
    EXPECT_DOUBLE_EQ(duration->valuedouble, 0.5);
    EXPECT_EQ(recorder.next("weld_trigger_end", 200ms), nullptr) << "one end only";
}

// The library counts every item from 0 again on each connection. The returned machine's first
// weld record moves the weld counter to 1, the value it had before the loss: its end must come.
TEST_F(ModuleShimWithBrokerTest, TheReturnedMachinesWeldEndsThoughItsCountersStartAgain) {
    Kelvane::test::BusRecorder recorder(busPath,
                                        {"weld_trigger_start", "weld_trace_data", "weld_trigger_end"});
    ASSERT_TRUE(recorder.connected());
    ASSERT_TRUE(initialize());
    makeValidMachine();
    pass();
    // Arc off and weld record come in together, as at the end of a normal weld. The second pass
    // gives the stream a turn with no news.
    const auto recordWeld = [&] {
        setArc(false);
        machine->Deliver(KelvaneMachine::eItemWeld);
        pass();
        pass();
    };
    weldFor(3);
    recordWeld();
    // No record follows this weld, so it is still open when the machine goes away.
    weldFor(3);

    // Lost mid-weld: the library forgets its items and their counts.
    machine->connected = false;
    machine->itemValid.reset();
    std::fill(std::begin(machine->changeCounter), std::end(machine->changeCounter), 0u);
    // Without a connection the main loop skips Update, so UpdateApi alone has to end the open
    // weld.
    shim->UpdateApi();
    shim->UpdateLastItemChangeCounters();
    // Back: the pass of the connection's rising edge, as the module's main loop runs it.
    makeValidMachine();
    shim->UpdateApi();
    shim->Update(false);
    // Comes after Update and before the counters are taken over; the last counters then start from
    // the new connection's values.
    shim->InitPowerSourceConnection();
    shim->UpdateLastItemChangeCounters();
    pass();
    weldFor(4);
    // This record sets the weld counter to 1 again. A shim that still remembered the old 1 would
    // see no change and leave the weld without its end.
    recordWeld();

    // Three starts and three ends: the first weld, the one the loss ended, the returned machine's.
    const auto count = [&](const char* channel) {
        int n = 0;
        // The three expected messages may take up to 3 s each; after them a short wait is enough
        // to notice a fourth.
        while (recorder.next(channel, n < 3 ? 3000ms : 300ms) != nullptr) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("weld_trigger_start"), 3);
    EXPECT_EQ(count("weld_trigger_end"), 3);
}

TEST_F(ModuleShimTest, TextItemsMoveTheirCounterPastTheLargestValueToOne) {
    auto& texts = machine->text;
    EXPECT_TRUE(shim->SetUILines(u"Line one"));
    EXPECT_EQ(texts.mTextArray[KelvaneApi::KelvaneMachineText::eTextKelvaneInformation], u"Line one");
    EXPECT_EQ(texts.mChangeCounter[KelvaneApi::KelvaneMachineText::eTextKelvaneInformation], 1u);
    // The same text moves the counter again, so setting a text always counts as an update, even
    // without a new wording.
    EXPECT_TRUE(shim->SetUILines(u"Line one"));
    EXPECT_EQ(texts.mChangeCounter[KelvaneApi::KelvaneMachineText::eTextKelvaneInformation], 2u);

    // From the largest 32-bit value a plain increment would wrap to 0; the counter has to go to 1
    // instead.
    texts.mChangeCounter[KelvaneApi::KelvaneMachineText::eTextOperatorID] =
        std::numeric_limits<uint32_t>::max();
    EXPECT_TRUE(shim->SetKelvaneOperatorName(u"Ana"));
    EXPECT_EQ(texts.mTextArray[KelvaneApi::KelvaneMachineText::eTextOperatorID], u"Ana");
    EXPECT_EQ(texts.mChangeCounter[KelvaneApi::KelvaneMachineText::eTextOperatorID], 1u);

    EXPECT_TRUE(shim->SetKelvaneOperatorIdCount(7));
    EXPECT_EQ(machine->operatorIdCount, 7u);
}

TEST_F(ModuleShimTest, AnOperatorFileIsSeenOnEveryPassAndReadInBlocks) {
    EXPECT_FALSE(shim->DoesFeederUSBFileExist()) << "no file delivered yet";
    uint8_t buffer[8] = {};
    // Without a file the answer is 0 bytes and not an error value.
    EXPECT_EQ(shim->GetAnOperatorIDDataBlock(buffer, sizeof buffer), 0);

    machine->file.mChangeCounter[0] = 4;
    machine->file.mFileArray[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int passes = 0; passes < 3; ++passes) {
        EXPECT_TRUE(shim->DoesFeederUSBFileExist());
        // Taking over the counters must not make the file disappear, as it would for an item that
        // is seen only when it changes.
        shim->UpdateLastItemChangeCounters();
    }
    // Without a buffer the answer is the full size, so a caller can ask for the length first.
    EXPECT_EQ(shim->GetAnOperatorIDDataBlock(nullptr, 0), 10);
    // The buffer holds 8 of the 10 bytes; the copy stops at its size.
    EXPECT_EQ(shim->GetAnOperatorIDDataBlock(buffer, sizeof buffer), 8);
    EXPECT_EQ(buffer[7], 8);

    machine->file.mFileArray[0].clear();
    // The counter moves on to 5, so the answer depends on the content and not on a missing
    // delivery.
    machine->file.mChangeCounter[0] = 5;
    EXPECT_FALSE(shim->DoesFeederUSBFileExist()) << "an empty file";
}

TEST_F(ModuleShimTest, TorchBytesAndTheirPollWaitForBothTorchesAtRest) {
    using Input = KelvaneMachineInput;
    // The signals lie in groups of three, the left torch from 0 and the right from 3. Each call
    // delivers the input again, so it also counts as new.
    auto setSide = [this](unsigned first, Input::StateEnum trigger, Input::StateEnum advance,
                          Input::StateEnum ignore) {
        auto& signals = machine->input.mSignalArray;
        signals[first].ActiveState = trigger;
        signals[first + 1].ActiveState = advance;
        signals[first + 2].ActiveState = ignore;
        machine->Deliver(KelvaneMachine::eItemInput);
    };
    initialize();
    makeValidMachine();
    setSide(0, Input::eStateActive, Input::eStateInactive, Input::eStateActive);
    setSide(3, Input::eStateInactive, Input::eStateInactive, Input::eStateInactive);
    pass();
    // 0x01 marks a side with valid signals and is there at rest too; the active trigger adds 0x02
    // and the active third signal adds 0x08.
    EXPECT_EQ(shim->GetLeftLTDTorchSignalFlags(), 0x01 | 0x02 | 0x08);
    EXPECT_EQ(shim->GetRightLTDTorchSignalFlags(), 0x01);

    // A trigger held since the connection is no press: nothing until both torches rest.
    machine->Deliver(KelvaneMachine::eItemInput);
    // Update is called alone, since pass() would take over the counters before the poll could see
    // the new input.
    shim->Update(false);
    clock.Advance(1ms);
    // 1 ms has gone by, so the pacing is not the reason for this answer; the held trigger is.
    EXPECT_FALSE(shim->PollMachineLTDTorchInputs());
    shim->UpdateLastItemChangeCounters();

    setSide(0, Input::eStateInactive, Input::eStateInactive, Input::eStateInactive);
    shim->Update(false);
    clock.Advance(1ms);
    EXPECT_TRUE(shim->PollMachineLTDTorchInputs());
    // Within 0.2 ms of the last poll the answer waits.
    shim->UpdateLastItemChangeCounters();
    setSide(0, Input::eStateActive, Input::eStateInactive, Input::eStateInactive);
    shim->Update(false);
    clock.Advance(100us);
    EXPECT_FALSE(shim->PollMachineLTDTorchInputs());
    // Now 300 us since the last successful poll, past the 200 us limit. The press refused at 100
    // us has not been lost.
    clock.Advance(200us);
    EXPECT_TRUE(shim->PollMachineLTDTorchInputs()) << "at rest once is enough";

    // One invalid signal clears the whole side, its 0x01 included.
    setSide(3, Input::eStateInvalid, Input::eStateInactive, Input::eStateInactive);
    shim->Update(false);
    EXPECT_EQ(shim->GetRightLTDTorchSignalFlags(), 0);
    // After a reset both torches have to be seen at rest once more before a poll can succeed.
    shim->ResetWereInitialLTDTorchSignalFlagsInactive();
    EXPECT_FALSE(shim->wereInitialLTDTorchSignalsInactive);
}

TEST(ModuleShimRevisionTest, RevisionWordsReadAsLettersAndANumber) {
    struct Case {
        uint16_t revision;
        const char* text;
    };
    const Case cases[] = {
        {0x0000, "-"},           {0x0443, "AB3"}, {0x0020, "A"},  {9 << 5, "J"},
        {(14 << 5) | 31, "P31"}, {24 << 5, "Z"},  {25 << 5, "0"}, {(31 << 10) | (1 << 5), "0A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CModuleShim::RevisionText(c.revision), c.text) << c.revision;
    }
}

TEST_F(ModuleShimTest, TheWeldLibraryFileHoldsTheMachinesPrograms) {
    // The count decides how many entries are written, so it must match the two part numbers filled
    // in below.
    machine->programList->mFieldEntryCount = 2;
    machine->programList->mInformationArray[0].PartNumber = 5005;
    machine->programList->mInformationArray[1].PartNumber = 5006;
    machine->Deliver(KelvaneMachine::eItemProgramList);
    const std::string path = dir.file("lib.json");
    ASSERT_TRUE(shim->WriteWeldLibraryToJson(path, "weldLibrary"));
    std::vector<WeldLibraryEntry> entries;
    // Read back with the same key it was written under, so writer and reader are checked against
    // each other.
    ASSERT_TRUE(ReadWeldLibraryFile(path, "weldLibrary", entries));
    EXPECT_EQ(entries.size(), 2u);
    // The writer does not create a missing directory; it answers false.
    EXPECT_FALSE(shim->WriteWeldLibraryToJson(dir.file("missing/lib.json"), "weldLibrary"));
}

}  // namespace
