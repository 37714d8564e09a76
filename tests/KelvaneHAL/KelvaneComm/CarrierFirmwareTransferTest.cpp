/*
 * Sends firmware files to a simulated carrier and checks the frames it received, the log, and
 * whether the file was kept or deleted. Dispatch runs on the calling thread and returns once the
 * transfer has ended, while a receive loop beside it takes the frames the carrier sends on its
 * own. The two meet in a flag on the transfer, which the ready frame raises. Simulator rules
 * decide how a command is answered, so the tests add them before they dispatch. Files live under a
 * temporary root, and device paths such as /update/KelvaneApp.hex are mapped below it.
 */
#include "CarrierFirmwareTransfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CarrierFrameCodec.h"
#include "CarrierSimulator.h"
#include "HalGlobals.h"
#include "HalUart.h"
#include "LinuxSerial.h"
#include "ReceiveLoop.h"
#include "LogCapture.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::CarrierSimulator;
using Kelvane::test::encodeFrame;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::writeFile;
using namespace std::chrono_literals;

// The link as the service runs it for a transfer: a carrier thread runs the receive step, which
// marks the carrier ready when it says so.
class TransferLink : public KelvaneNetMaster {
public:
    explicit TransferLink(IBufferedSerial& serial)
        : KelvaneNetMaster(serial, KelvaneNetBusinessUnit_120, KelvaneNetProductId_MirlowForVirn,
                           KelvaneNetNodeType_MirlowForVirn_SBC) {}
    // Null until SetUp fills it in: the transfer takes the link in its constructor, so the pointer
    // back can only be set once both exist.
    CarrierFirmwareTransfer* transfer = nullptr;

protected:
    void HandleReceivedPacket(Packet& packet) override {
        // The Ack goes out before the flag is raised, so a transfer waiting on the flag cannot put
        // its first file packet on the line ahead of it.
        if (CommandOf(packet) == CommCommands_FileTransferReady && transfer != nullptr) {
            SendCommand(CommCommands_Ack, 0, nullptr, 200);
            transfer->mCarrierIsReadyForFile = true;
        }
    }
};

// The order of the members matters, as they are built from top to bottom: the simulator supplies
// the path that the port opens, the link needs the port, and the transfer needs the link.
// Destruction runs the other way, so nothing outlives what it refers to.
struct TransferFixture : ::testing::Test {
    Kelvane::test::ScopedSystemRoot root;
    LogCapture log;
    CarrierSimulator simulator;
    LinuxSerial port{simulator.slavePath(), halUartConfig()};
    std::unique_ptr<TransferLink> link = std::make_unique<TransferLink>(port);
    CarrierFirmwareTransfer transfer{*link};
    std::unique_ptr<Kelvane::test::ReceiveLoop> receiveLoop;
    CarrierFirmwareTransfer::Timing timing;  // the fixture's, which tests may change further

    // The receive loop starts last, when the link knows its transfer and the timing and the start
    // rule are in place.
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/update")), 0);
        ASSERT_TRUE(port.IsReady());
        link->transfer = &transfer;
        timing.startTimeoutMs = 1000;
        timing.readyPollMs = 10;
        timing.packetTimeoutMs = 1000;
        timing.applyTimeoutMs = 1000;
        timing.carrierReturnTimeoutMs = 3000;
        transfer.SetTiming(timing);
        // The carrier says it is ready a little after acknowledging the start, and comes back
        // with a heartbeat a while after acknowledging the apply.
        CarrierSimulator::Rule start;
        start.command = CommCommands_FileTransferStart;
        // -1 keeps the rule in force for every start. A repeated transfer sends a new start and
        // needs a ready frame after each one.
        start.times = -1;
        start.after = encodeFrame(CommCommands_FileTransferReady, {});
        // The gap lets the command's wait finish with the Ack first. A ready frame read during
        // that wait would be refused as a collision and never reach the handler.
        start.afterDelay = 20ms;
        simulator.addRule(start);
        receiveLoop = std::make_unique<Kelvane::test::ReceiveLoop>(*link);
    }
    void TearDown() override {
        // Ends the receive step while the link, the port and the transfer it uses still exist.
        receiveLoop.reset();
    }

    // Makes the carrier acknowledge the apply and then stay silent for the given time before its
    // heartbeat. The silence has to be shorter than carrierReturnTimeoutMs for the transfer to
    // succeed: 200 ms against the fixture's 3000 ms, for example.
    void restartAfterApply(std::chrono::milliseconds silence) {
        CarrierSimulator::Rule apply;
        apply.command = CommCommands_FileTransferApply;
        apply.reply = CarrierSimulator::Reply::AckThenRestart;
        apply.delay = silence;
        simulator.addRule(apply);
    }

    // A firmware file dropped under the root: its device path.
    std::string firmware(const std::string& name, size_t size) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // The bytes run 1, 14, 27 and so on, cut to eight bits: byte 20 is 261 - 256 = 5.
            // Since 13 is odd, each 256 bytes hold every value once.
            content[i] = static_cast<char>(i * 13 + 1);
        }
        EXPECT_TRUE(writeFile(root.file("/update/" + name), content));
        return "/update/" + name;
    }
    // The tests take an empty result as proof that the file was deleted. That works because the
    // files they check this way are written with at least 100 bytes.
    std::string file(const std::string& devicePath) { return readFile(root.file(devicePath)); }

    // The announcement with the file opened as the handler opens it.
    CarrierFileRequest request(const std::string& devicePath, const std::string& fileName, int64_t size) {
        std::string refusal;
        std::optional<Kelvane::PeerFile> opened =
            Kelvane::linkFreeFile(devicePath, Kelvane::PeerFile::Access::Read, refusal);
        EXPECT_TRUE(opened) << refusal;
        return {std::move(*opened), fileName, size};
    }

    // The commands the carrier received, Acks and Nacks left out.
    std::vector<int> commands() {
        std::vector<int> out;
        for (const auto& r : simulator.received()) {
            // Nack is 0 and Ack is 1, so the comparison drops both. Otherwise the link's Ack to
            // the ready frame would show up between the start and the first packet.
            if (r.frame.command > CommCommands_Ack) {
                out.push_back(r.frame.command);
            }
        }
        return out;
    }
    std::vector<std::vector<uint8_t>> payloadsOf(uint8_t command) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : simulator.receivedOf(command)) {
            out.push_back(r.frame.payload);
        }
        return out;
    }
};

TEST_F(TransferFixture, ApplicationFileGoesAcrossIsAppliedAndDeleted) {
    restartAfterApply(200ms);
    const std::string path = firmware("KelvaneApp.hex", 48 * 1024);
    transfer.Dispatch(request(path, "KelvaneApp.hex", 0));

    std::vector<int> expected{CommCommands_UpdatePhase, CommCommands_FileTransferStart};
    // 48 * 1024 bytes at 1024 bytes a packet give exactly 48 packets, with no short one at the
    // end.
    expected.insert(expected.end(), 48, CommCommands_FileTransferPacket);
    expected.insert(expected.end(), {CommCommands_FileTransferEnd, CommCommands_UpdatePhase,
                                     CommCommands_FileTransferApply, CommCommands_UpdatePhase});
    EXPECT_EQ(commands(), expected);
    // The first byte is the destination, the other four the size, low byte first: 48 * 1024 =
    // 49152 = 0xC000, hence 00 C0 00 00. The request announced size 0, so the size sent comes from
    // the file itself.
    EXPECT_EQ(payloadsOf(CommCommands_FileTransferStart)[0], (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x00, 0x00}));
    // Phase 2 goes out before the start, 3 before the apply and 4 after the carrier has come back.
    EXPECT_EQ(payloadsOf(CommCommands_UpdatePhase),
              (std::vector<std::vector<uint8_t>>{{2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(payloadsOf(CommCommands_FileTransferApply)[0], std::vector<uint8_t>{0});
    std::string sent;
    for (const auto& p : payloadsOf(CommCommands_FileTransferPacket)) {
        sent.append(p.begin(), p.end());
    }
    EXPECT_EQ(sent.size(), 48u * 1024u);
    EXPECT_EQ(file("/update/KelvaneApp.hex"), "");  // deleted
    EXPECT_TRUE(log.contains("Carrier connected after firmware update"));
    // The flags must be down again after the transfer, or the next announcement would meet the
    // state of this one.
    EXPECT_FALSE(transfer.mFirmwareUpdateInProgress);
    EXPECT_FALSE(transfer.mCarrierIsReadyForFile);
    EXPECT_FALSE(HalGlobals::gInhibitLEDUpdatesDuringFileTransfer);
}

// Each refused end command costs one whole attempt. With one refusal the first start ends in a
// Nack and the second goes through, which makes 2 starts; with three refusals the third start is
// the last and the file stays.
TEST_F(TransferFixture, CorruptTransferIsRepeatedUpToThreeCountedFailures) {
    struct Case {
        int refusals;
        size_t starts;
        bool givesUp;
    };
    for (const Case& c : std::vector<Case>{{3, 3, true}, {1, 2, false}}) {
        SCOPED_TRACE(c.refusals);
        std::this_thread::sleep_for(100ms);  // the previous case's late frames are handled first
        // Received frames and log lines are dropped for each case, so the counts and messages
        // below belong to this case alone.
        simulator.clearReceived();
        log.clear();
        CarrierSimulator::Rule corrupt;
        corrupt.command = CommCommands_FileTransferEnd;
        corrupt.reply = CarrierSimulator::Reply::Nack;
        corrupt.reason = MsgNack_CorruptFileTransfer;
        // Once the refusals are used up, the end command is acknowledged and the transfer goes on
        // to the apply.
        corrupt.times = c.refusals;
        simulator.addRule(corrupt);
        restartAfterApply(50ms);
        const std::string path = firmware("KelvaneBoot.hex", 3000);
        transfer.Dispatch(request(path, "KelvaneBoot.hex", 0));

        // The phase is announced once per Dispatch, not once per attempt: three starts still come
        // with a single phase frame.
        EXPECT_EQ(simulator.receivedOf(CommCommands_FileTransferStart).size(), c.starts);
        EXPECT_EQ(log.contains("File transer giving up after 3 attempts"), c.givesUp);
        EXPECT_TRUE(log.contains("Carrier reported CRC failure on KelvaneBoot.hex file transfer"));
        EXPECT_EQ(file(path).empty(), !c.givesUp);  // kept after giving up
        // A bootloader file announces phase 1 only.
        EXPECT_EQ(payloadsOf(CommCommands_UpdatePhase), (std::vector<std::vector<uint8_t>>{{1, 0}}));
    }
}

TEST_F(TransferFixture, RefusedAnnouncementsSendNothingAndKeepTheFile) {
    const std::string path = firmware("KelvaneApp.hex", 4096);
    const std::string smaller = firmware("KelvaneApp_CRC.bin", 4096);
    // A missing file or a link in its place is refused when the handler opens it (the bus side's
    // tests); what reaches the transfer is an open regular file.
    struct Case {
        const char* name;
        std::string path;
        std::string fileName;
        int64_t size;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"unknown name", firmware("Other.hex", 10), "Other.hex", 0,
         "Unknown transfer file (Other.hex) specified"},
        {"negative size", path, "KelvaneApp.hex", -5, "Aborting update"},
        {"size below the file's", smaller, "KelvaneApp_CRC.bin", 100, "Aborting update"},
        // Refused from the file's size, before any memory is set aside for the announced one.
        {"size far above the file's", path, "KelvaneApp.hex", 2147483647,
         "HAL Errlog: Failure reading firmware file. Aborting update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same words, so a line left over from the case before would let
        // a later one pass.
        log.clear();
        transfer.Dispatch(request(c.path, c.fileName, c.size));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_FALSE(transfer.mFirmwareUpdateInProgress);
    }
    // Gives a frame sent by mistake time to reach the simulator before the list is checked for
    // being empty.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(commands(), std::vector<int>{});
    EXPECT_EQ(file(path).size(), 4096u);
    EXPECT_EQ(file(smaller).size(), 4096u);
}

TEST_F(TransferFixture, UnacknowledgedPhaseAnnouncementsEndTheTransferBeforeItStarts) {
    timing.maxPhaseAnnouncements = 2;
    transfer.SetTiming(timing);
    // Every try of both announcements is refused; the carrier takes the ones after.
    CarrierSimulator::Rule refuse;
    refuse.command = CommCommands_UpdatePhase;
    refuse.reply = CarrierSimulator::Reply::Nack;
    refuse.reason = 3;
    // Two announcements of three tries each, since the link sends a refused command three times
    // before it gives up.
    refuse.times = 2 * 3;
    simulator.addRule(refuse);
    restartAfterApply(50ms);
    const std::string path = firmware("KelvaneApp.hex", 100);

    transfer.Dispatch(request(path, "KelvaneApp.hex", 0));
    EXPECT_TRUE(log.contains("Carrier did not acknowledge update phase 2 after 2 announcements; KelvaneApp.hex not sent"))
        << log.text();
    // Six phase frames and nothing else: no start command went out.
    EXPECT_EQ(commands(), std::vector<int>(6, CommCommands_UpdatePhase));
    EXPECT_EQ(file(path).size(), 100u);
    EXPECT_FALSE(transfer.mFirmwareUpdateInProgress);
    EXPECT_FALSE(HalGlobals::gInhibitLEDUpdatesDuringFileTransfer);

    // The end step let go of the transfer: the next announcement goes ahead.
    simulator.clearReceived();
    transfer.Dispatch(request(path, "KelvaneApp.hex", 0));
    EXPECT_EQ(simulator.receivedOf(CommCommands_FileTransferStart).size(), 1u);
    EXPECT_EQ(file(path), "");  // applied and deleted
}

TEST_F(TransferFixture, CarrierThatNeverReturnsEndsTheTransferWithTheFileKept) {
    // Hides the fixture's timing, so the values not set here are the class's defaults.
    CarrierFirmwareTransfer::Timing timing;
    timing.readyPollMs = 10;
    timing.carrierReturnTimeoutMs = 300;
    transfer.SetTiming(timing);
    CarrierSimulator::Rule apply;
    apply.command = CommCommands_FileTransferApply;
    apply.reply = CarrierSimulator::Reply::AckThenRestart;
    // Far beyond the 300 ms the transfer waits for the carrier's return, so the heartbeat cannot
    // arrive in time.
    apply.delay = 10s;
    simulator.addRule(apply);
    const std::string path = firmware("KelvaneApp_CRC.bin", 100);
    transfer.Dispatch(request(path, "KelvaneApp_CRC.bin", 100));
    EXPECT_TRUE(log.contains("Carrier did not come back within 300 ms")) << log.text();
    EXPECT_EQ(file(path).size(), 100u);
    // Phase 4 is missing because it is announced after the carrier's return, which does not happen
    // here.
    EXPECT_EQ(payloadsOf(CommCommands_UpdatePhase), (std::vector<std::vector<uint8_t>>{{2, 0}, {3, 0}}));
}

TEST_F(TransferFixture, SecondAnnouncementDuringATransferIsRefused) {
    CarrierSimulator::Rule slowStart;
    slowStart.command = CommCommands_UpdatePhase;
    slowStart.reply = CarrierSimulator::Reply::DelayedAck;
    // Holds the first transfer in its opening command for 150 ms, which is the window in which the
    // second announcement has to arrive.
    slowStart.delay = 150ms;
    simulator.addRule(slowStart);
    restartAfterApply(20ms);
    const std::string path = firmware("PreBoot.hex", 10);
    std::thread first([&] { transfer.Dispatch(request(path, "PreBoot.hex", 0)); });
    // Once the simulator has seen the phase frame, the first transfer is certain to be under way.
    // Without this wait either thread could be the one refused.
    ASSERT_TRUE(simulator.waitForCount(CommCommands_UpdatePhase, 1, 2s));
    transfer.Dispatch(request(path, "PreBoot.hex", 0));
    first.join();
    EXPECT_TRUE(log.contains("Unknown file received or unable to grab mutex"));
    // One start in all: the refused announcement was neither sent nor queued for later.
    EXPECT_EQ(simulator.receivedOf(CommCommands_FileTransferStart).size(), 1u);
}

}  // namespace
