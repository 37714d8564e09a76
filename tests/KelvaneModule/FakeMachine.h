#pragma once
// A scripted machine behind KelvaneModule's machine port: tests set what the machine reports
// (connection, activity, modes, words, items and their counters, program list, file and text
// items, feedback store) and read what the module asked of it. Its slot manager records every
// request and plays results from a script.

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "KelvaneModule/Tarrowind/MachinePort.h"

namespace KelvaneTest {

class FakeMachine : public KelvaneApi::MachinePort {
  public:
    using Machine = KelvaneApi::KelvaneMachine;

    FakeMachine();

    void Update(bool idle_sleep) override {
        updates.push_back(idle_sleep);
        if (onUpdate) onUpdate();
    }
    bool IsConnected() const override { return connected; }
    bool IsReadingStatus() const override { return connected && readingStatus; }
    bool IsActive(bool recent) const override { return recent ? activeRecent : active; }
    bool IsProcessing(bool) const override { return processing; }
    uint16_t GetActiveVirtualSlot() const override { return activeVirtualSlot; }
    uint16_t GetActiveSystemMode() const override { return activeSystemMode; }
    MachineModeEnum GetMachineMode(bool actual) const override { return actual ? actualMode : requestedMode; }

    bool GetStatus(KelvaneApi::KelvaneMachineStatus& out) override {
        return serve(Machine::eItemStatus, status, out);
    }
    bool GetInfo(KelvaneApi::KelvaneMachineInfo& out, bool) override {
        return serve(Machine::eItemInfo, info, out);
    }
    bool GetLife(KelvaneApi::KelvaneMachineLife& out) override {
        return serve(Machine::eItemLife, life, out);
    }
    bool GetInput(KelvaneApi::KelvaneMachineInput& out, bool) override {
        return serve(Machine::eItemInput, input, out);
    }
    bool GetWeld(KelvaneApi::KelvaneMachineWeld& out) override {
        return serve(Machine::eItemWeld, weld, out);
    }
    bool GetPartList(KelvaneApi::KelvaneMachinePartList& out) override {
        return serve(Machine::eItemPartList, *partList, out);
    }
    bool GetProgramList(KelvaneApi::KelvaneMachineProgramList& out) override;
    bool ItemDataIsValid(ItemEnum item) const override { return item < Machine::eItems && itemValid[item]; }

    void SetStatusInterval(uint32_t microseconds) override { statusInterval = microseconds; }
    bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) override;
    bool SetOperatorIdCount(uint16_t count) override;
    uint16_t GetSystemControlFlags(KelvaneApi::SystemControlFlagSetEnum, bool actual) const override {
        return actual ? actualControlWord : requestedControlWord;
    }
    bool SetSystemControlFlags(uint16_t flags, KelvaneApi::SystemControlFlagSetEnum) override;
    bool SetIndicatorFlags(uint16_t flags, bool quorvantine) override;

    uint32_t RequestAction(KelvaneApi::ActionEnum action,
                           const KelvaneApi::KelvaneMachineSlotList& list) override;
    uint32_t RequestAction(KelvaneApi::ActionEnum action, uint32_t argument1, uint32_t argument2) override;
    KelvaneApi::ActionResultEnum GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value,
                                                          bool release) override;
    const KelvaneApi::KelvaneMachineSlot& GetConstSlot(unsigned index, bool resultSlot) override;

    void SetLogLevel(LogLevelEnum level) override { logLevel = level; }
    void SetActiveSleep1us(uint32_t microseconds) override { activeSleep1us = microseconds; }
    void SetIdleSleep1us(uint32_t microseconds) override { idleSleep1us = microseconds; }
    MachineModeEnum GetRequestedMachineMode() const override { return requestedMode; }
    void SetRequestedMachineMode(MachineModeEnum mode) override;
    SystemMonitorEnum GetSystemMonitor() const override { return monitor; }
    void SetSystemMonitor(SystemMonitorEnum value) override { monitor = value; }
    uint32_t GetChangeCounter(ItemEnum item) const override {
        return item < Machine::eItems ? changeCounter[item] : 0;
    }
    const KelvaneApi::KelvaneMachineFile& GetFile() const override { return file; }
    KelvaneApi::KelvaneMachineText& GetText() override { return text; }
    bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) const override;

    // Makes an item valid, puts a new value in place and moves its counter.
    void Deliver(ItemEnum item);

    // What the machine reports.
    bool connected = false;
    bool readingStatus = true;  // with connected: the machine's status is being read
    bool active = false;
    bool activeRecent = false;
    bool processing = false;
    uint16_t activeVirtualSlot = 0;
    uint16_t activeSystemMode = 4096;
    MachineModeEnum actualMode = KelvaneApi::KelvaneMachineCommon::eMachineModeNone;
    uint16_t actualControlWord = 0;
    std::bitset<Machine::eItems> itemValid;
    uint32_t changeCounter[Machine::eItems] = {};
    KelvaneApi::KelvaneMachineStatus status;
    KelvaneApi::KelvaneMachineInfo info;
    KelvaneApi::KelvaneMachineLife life;
    KelvaneApi::KelvaneMachineInput input;
    KelvaneApi::KelvaneMachineWeld weld;
    std::unique_ptr<KelvaneApi::KelvaneMachinePartList> partList;
    std::unique_ptr<KelvaneApi::KelvaneMachineProgramList> programList;
    KelvaneApi::KelvaneMachineFile file;
    KelvaneApi::KelvaneMachineText text;
    // Feedback store fields by (store, token); a missing one reads as expired.
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> feedback;

    // What the machine takes in during each library pass, when a test plays it.
    std::function<void()> onUpdate;

    // What the module did.
    std::vector<bool> updates;
    MachineModeEnum requestedMode = KelvaneApi::KelvaneMachineCommon::eMachineModeNone;
    std::vector<MachineModeEnum> requestedModeWrites;
    SystemMonitorEnum monitor = KelvaneApi::KelvaneMachineCommon::eSystemMonitorNone;
    uint16_t requestedControlWord = 0;
    std::vector<uint16_t> controlWrites;
    bool refuseControlWrite = false;
    std::vector<std::pair<uint16_t, bool>> indicatorWrites;
    bool refuseIndicatorWrite = false;
    uint32_t statusInterval = 0;
    std::map<ConnectionSettingEnum, uint32_t> connectionSettings;
    uint16_t operatorIdCount = 0;
    LogLevelEnum logLevel = KelvaneApi::KelvaneMachineCommon::eLogLevelNone;
    uint32_t activeSleep1us = 0;
    uint32_t idleSleep1us = 0;
    int programListReads = 0;

    // The slot manager.
    struct ScriptedResult {
        KelvaneApi::ActionResultEnum result;
        uint32_t code;
        uint32_t value;
    };
    struct ResultQuery {
        uint32_t serial;
        bool release;
    };
    bool refuseActions = false;
    uint32_t nextSerial = 1;
    uint32_t currentSerial = 0;
    std::vector<KelvaneApi::KelvaneMachineSlotList> slotListRequests;
    std::vector<std::pair<uint32_t, uint32_t>> activeSlotRequests;
    // Played one per result query, in order; the last one repeats; none reads eActionResultNone.
    std::deque<ScriptedResult> results;
    std::vector<ResultQuery> resultQueries;
    KelvaneApi::KelvaneMachineSlotList resultSlots;
    // GetConstSlot of this index throws as one beyond the list would; -1 for none.
    long throwingIndex = -1;

  private:
    template <typename Snapshot>
    bool serve(ItemEnum item, const Snapshot& source, Snapshot& out) const {
        if (!ItemDataIsValid(item) || changeCounter[item] == 0) {
            return false;
        }
        out = source;
        out.mChangeCounter = changeCounter[item];
        return true;
    }
};

}  // namespace KelvaneTest
