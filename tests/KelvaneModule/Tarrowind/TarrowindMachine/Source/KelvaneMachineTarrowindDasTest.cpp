// The machine facade without a machine: the singleton's hooks in the node runtime, the event
// filter, the first pass's INIT, the status interval, the display-text provider and the
// identity-file fetch and copy (the fetch's size word is written through the pointer the runtime
// was given, as the fetch itself does).
#include "KelvaneMachineTarrowindDas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataAccessSystem/DasCommand.h"
#include "MainClass/MainClassFile.h"
#include "MainInterface/MainTextDisplayHost.h"

namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::KelvaneMachineTarrowindDas;
using KelvaneApi::KelvaneMachineText;

// The facade with its shared record in reach: the product-model index is cleared by every reset
// of the container and by nothing else while no machine is there, so it shows which resets came.
class FacadeProbe : public KelvaneMachineTarrowindDas {
  public:
    FacadeProbe(SystemMonitorEnum monitor = eSystemMonitorNone)
        : KelvaneMachineTarrowindDas(monitor, true, 1) {}
    uint16_t& modelIndex() { return container().mData.mProductModelIndex; }
};

TEST(KelvaneMachineTarrowindDas, TheSingletonInstallsItsHooksAndTakesThemAlong) {
    ASSERT_EQ(KelvaneMachineTarrowindDas::sInstance, nullptr);
    auto first = std::make_unique<FacadeProbe>();
    EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, first.get());
    EXPECT_EQ(MainTextDisplayHostData.GetText16, &GetKelvaneMachineTarrowindDasText16);
    {
        FacadeProbe second;
        EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, first.get());
        // The engine's events reach the singleton only.
        first->modelIndex() = 7;
        second.modelIndex() = 7;
        SignalDasEvent(0x0100, DAS_EVENT_ID_RESET, 0);
        EXPECT_EQ(first->modelIndex(), 0);
        EXPECT_EQ(second.modelIndex(), 7);
    }
    // The second one's end leaves the runtime as it was.
    EXPECT_EQ(MainTextDisplayHostData.GetText16, &GetKelvaneMachineTarrowindDasText16);
    first.reset();
    EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, nullptr);
    EXPECT_EQ(MainTextDisplayHostData.GetText16, nullptr);
    EXPECT_EQ(MainDataClassFileData.ApiFileBuffer, nullptr);
    EXPECT_EQ(MainDataClassFileData.ApiFileSize, nullptr);
    uint16_t text[4];
    EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(50200, 0, text, 4), 0);

    // A later object becomes the singleton.
    FacadeProbe later;
    EXPECT_EQ(KelvaneMachineTarrowindDas::sInstance, &later);
}

TEST(KelvaneMachineTarrowindDas, EventsReachTheContainerForItsLinkOrEveryLink) {
    FacadeProbe machine;
    const struct {
        const char* name;
        uint16_t id;
        uint32_t event;
        bool reaches;
    } cases[] = {
        {"own link", 0x0100, DAS_EVENT_ID_RESET, true},
        {"every link", 65535, DAS_EVENT_ID_RESET, true},
        {"other link", 0x0200, DAS_EVENT_ID_RESET, false},
        {"a node of the own link", 0x0101, DAS_EVENT_ID_RESET, false},
        {"link close of the own link's last node", 0x01FF, DAS_EVENT_ID_RESET, false},
        {"link 0", 0x0000, DAS_EVENT_ID_RESET, false},
        // The event number is taken from its low 8 bits.
        {"own link, high bits in the event", 0x0100, 0x100 + DAS_EVENT_ID_RESET, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.modelIndex() = 7;
        machine.SignalEvent(c.id, c.event, 0);
        EXPECT_EQ(machine.modelIndex(), c.reaches ? 0 : 7);
    }
    machine.modelIndex() = 7;
    KelvaneMachineTarrowindDas::SignalEventCallback(0x0100, DAS_EVENT_ID_RESET, 0);
    EXPECT_EQ(machine.modelIndex(), 0);
}

TEST(KelvaneMachineTarrowindDas, TheFirstPassSignalsInitOnceAndResetBeforeItSignalsNothing) {
    FacadeProbe machine;
    machine.modelIndex() = 7;
    machine.mChangeCounter[KelvaneMachine::eItemInfo] = 3;
    machine.Reset();
    EXPECT_EQ(machine.mChangeCounter[KelvaneMachine::eItemInfo], 0u);
    EXPECT_EQ(machine.modelIndex(), 7) << "nothing is signalled before the first pass";
    machine.Update(false);
    EXPECT_EQ(machine.modelIndex(), 0) << "INIT";
    machine.modelIndex() = 7;
    machine.Update(false);
    machine.Update(false);
    EXPECT_EQ(machine.modelIndex(), 7) << "INIT once";
    machine.Reset();
    EXPECT_EQ(machine.modelIndex(), 0) << "a reset after the first pass is signalled";
}

// After a lost machine the counters start again from 0; a counter climbing back to the value
// notified before must be reported again, so the notify counters go back to 0 too.
TEST(KelvaneMachineTarrowindDas, ResetForgetsWhatWasNotified) {
    FacadeProbe machine;
    for (uint8_t item = 0; item < KelvaneMachine::eItems; ++item) {
        machine.mChangeCounter[item] = 2;
        machine.mChangeNotifyCounter[item] = 2;
    }
    machine.Reset();
    for (uint8_t item = 0; item < KelvaneMachine::eItems; ++item) {
        SCOPED_TRACE(static_cast<int>(item));
        EXPECT_EQ(machine.mChangeCounter[item], 0u);
        EXPECT_EQ(machine.mChangeNotifyCounter[item], 0u);
    }
}

TEST(KelvaneMachineTarrowindDas, StatusIntervalIsHeldToItsMinimum) {
    FacadeProbe machine;
    EXPECT_EQ(machine.GetStatusInterval(), 100000u);
    EXPECT_EQ(machine.GetStatusIntervalMinimum(), 10000u);
    const struct {
        uint32_t given;
        uint32_t stored;
    } cases[] = {{0, 100000}, {1, 10000}, {5000, 10000}, {9999, 10000}, {10000, 10000}, {250000, 250000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        machine.SetStatusInterval(c.given);
        EXPECT_EQ(machine.GetStatusInterval(), c.stored);
    }
}

TEST(KelvaneMachineTarrowindDas, WithoutAMachineEveryQueryIsNeutral) {
    FacadeProbe machine;
    machine.Update(false);
    EXPECT_FALSE(machine.IsConnected());
    EXPECT_EQ(machine.GetProductFamily(), KelvaneMachineCommon::eProductFamilyTarrowind);
    EXPECT_EQ(machine.GetActiveSystemMode(), 4096);
    EXPECT_EQ(machine.GetMachineMode(true), KelvaneMachineCommon::eMachineModeNone);
    machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeService;
    EXPECT_EQ(machine.GetMachineMode(false), KelvaneMachineCommon::eMachineModeService);
    EXPECT_EQ(machine.GetActiveVirtualSlot(), 0);
    EXPECT_EQ(machine.GetProductTokenValue(1079, 42), 42u);
    for (uint8_t item = 0; item <= KelvaneMachine::eItems; ++item) {
        EXPECT_FALSE(machine.ItemDataIsValid(static_cast<KelvaneMachine::ItemEnum>(item)));
    }
    KelvaneApi::KelvaneMachineStatus status;
    status.mChangeCounter = 99;
    EXPECT_FALSE(machine.GetStatus(status));
    EXPECT_EQ(status.mChangeCounter, 99u) << "a refused snapshot is left untouched";
    const struct {
        uint32_t code;
        KelvaneApi::ActionResultEnum result;
    } results[] = {{0, KelvaneApi::eActionResultNone},   {5, KelvaneApi::eActionResultData},
                   {6, KelvaneApi::eActionResultError},  {64, KelvaneApi::eActionResultError},
                   {65, KelvaneApi::eActionResultErrorSystem}};
    for (const auto& r : results) EXPECT_EQ(machine.GetActionResult(r.code), r.result) << r.code;
}

TEST(KelvaneMachineTarrowindDas, TheTextProviderServesTheTwoDisplayTexts) {
    FacadeProbe machine;
    machine.mText.mTextArray[KelvaneMachineText::eTextOperatorID] = u"OP-1234";
    machine.mText.mTextArray[KelvaneMachineText::eTextKelvaneInformation] = u"INFO";
    const struct {
        const char* name;
        uint32_t symbol;
        uint32_t offset;
        uint32_t capacity;
        uint16_t result;
        std::u16string written;  // a 0 at the end is the terminator
    } cases[] = {
        {"operator ID and terminator", 50200, 0, 16, 8, std::u16string(u"OP-1234") + u'\0'},
        {"information", 50199, 0, 16, 5, std::u16string(u"INFO") + u'\0'},
        {"from an offset", 50200, 3, 16, 5, std::u16string(u"1234") + u'\0'},
        {"capacity exactly the rest: no terminator", 50200, 3, 4, 4, u"1234"},
        {"capacity short of the rest", 50200, 0, 2, 2, u"OP"},
        {"capacity 0", 50200, 0, 0, 0, u""},
        {"offset at the end", 50200, 7, 16, 1, std::u16string(1, u'\0')},
        {"offset beyond the end", 50200, 100, 16, 1, std::u16string(1, u'\0')},
        {"another symbol", 50198, 0, 16, 0, u""},
        {"another symbol above", 50201, 0, 16, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> out(20, 0xFFFF);
        EXPECT_EQ(GetKelvaneMachineTarrowindDasText16(c.symbol, c.offset, out.data(), c.capacity), c.result);
        EXPECT_EQ(std::u16string(out.begin(), out.begin() + c.written.size()), c.written);
        EXPECT_EQ(out[c.written.size()], 0xFFFF) << "nothing written beyond";
    }
}

TEST(KelvaneMachineTarrowindDas, TheIdentityFileFollowsTheSelectedMonitor) {
    auto machine = std::make_unique<FacadeProbe>();
    machine->Update(false);
    EXPECT_EQ(MainDataClassFileData.ApiFileBuffer, nullptr) << "no monitor, no file";
    EXPECT_TRUE(machine->mFile.mFileName[0].empty());

    const struct {
        KelvaneMachineCommon::SystemMonitorEnum monitor;
        const char* file;
    } cases[] = {{KelvaneMachineCommon::eSystemMonitorQuorvantine, "quorvantine_id.cfg"},
                 {KelvaneMachineCommon::eSystemMonitorVirn, "operator_id.cfg"},
                 {KelvaneMachineCommon::eSystemMonitorTest, "operator_id.cfg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        machine->mSystemMonitor = c.monitor;
        machine->Update(false);
        EXPECT_STREQ(MainDataClassFileData.ApiFileName, c.file);
        EXPECT_EQ(MainDataClassFileData.ApiFileSizeMax, KelvaneMachineTarrowindDas::kApiFileBufferSize);
        EXPECT_EQ(std::string(machine->mFile.mFileName[0].begin(), machine->mFile.mFileName[0].end()), c.file);
    }

    // The fetch fills the buffer and writes the size word; the copy follows the size.
    ASSERT_NE(MainDataClassFileData.ApiFileBuffer, nullptr);
    ASSERT_NE(MainDataClassFileData.ApiFileSize, nullptr);
    for (uint32_t i = 0; i < KelvaneMachineTarrowindDas::kApiFileBufferSize; ++i)
        MainDataClassFileData.ApiFileBuffer[i] = static_cast<uint8_t>(i * 7);
    *MainDataClassFileData.ApiFileSize = 1300;
    machine->Update(false);
    ASSERT_EQ(machine->mFile.mFileArray[0].size(), 1300u);
    EXPECT_EQ(machine->mFile.mFileArray[0][1299], static_cast<uint8_t>(1299 * 7));
    EXPECT_EQ(machine->mFile.mChangeCounter[0], 1u);
    machine->Update(false);
    EXPECT_EQ(machine->mFile.mChangeCounter[0], 1u) << "copied only when the size changes";

    // A size word beyond the buffer copies the buffer and no byte past it (the object ends with
    // the buffer, so a byte more is a heap overflow).
    *MainDataClassFileData.ApiFileSize = 20000;
    machine->Update(false);
    ASSERT_EQ(machine->mFile.mFileArray[0].size(), 16384u);
    EXPECT_EQ(machine->mFile.mFileArray[0][16383], static_cast<uint8_t>(16383 * 7));
    EXPECT_EQ(machine->mFile.mChangeCounter[0], 2u);

    // The file goes when the machine goes: a reset after the first pass empties the size.
    machine->Reset();
    machine->Update(false);
    EXPECT_TRUE(machine->mFile.mFileArray[0].empty());
    EXPECT_EQ(machine->mFile.mChangeCounter[0], 3u);
}

}  // namespace
