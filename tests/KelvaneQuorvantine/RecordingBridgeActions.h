#pragma once
// A BridgeActions that records each call as a line ("ActionSelectNewPartID(7)") and answers
// with a scripted result: true unless the test scripted false for that action's name. The two
// status requests can be routed to a real bridge's SendStateToQuorvantine, as the hub does.
//
// Used from the test's main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/WeldReportBody.h"

namespace Quorvantine::test {

class RecordingBridgeActions : public BridgeActions {
  public:
    std::vector<std::string> calls;
    // Action name -> result; missing names answer true.
    std::map<std::string, bool> results;
    // What the two status requests do besides being recorded; their result is true when it
    // returned 0 (no function: the scripted result).
    std::function<int()> adamStatus;
    std::function<int()> rtaStatus;

    void clear() { calls.clear(); }
    // How many recorded lines start with `prefix`.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& call : calls) {
            n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        }
        return n;
    }

    bool ActionPartClampOn() override { return record("ActionPartClampOn", ""); }
    bool ActionPartClampOff() override { return record("ActionPartClampOff", ""); }
    bool ActionResetAlarm() override { return record("ActionResetAlarm", ""); }
    bool ActionResetWeldAlarm() override { return record("ActionResetWeldAlarm", ""); }
    bool ActionResetPartAlarm() override { return record("ActionResetPartAlarm", ""); }
    bool ActionSelectNewPartID(uint16_t id) override {
        return record("ActionSelectNewPartID", std::to_string(id));
    }
    bool ActionSelectNewWeldID(uint16_t id) override {
        return record("ActionSelectNewWeldID", std::to_string(id));
    }
    bool ActionSelectPartGroupId(uint16_t id) override {
        return record("ActionSelectPartGroupId", std::to_string(id));
    }
    void ActionReportPartErrors(uint8_t msb, uint8_t lsb) override {
        record("ActionReportPartErrors", std::to_string(msb) + "," + std::to_string(lsb));
    }
    bool ActionReportWeldErrors(bool isJoint, const WeldReportBody& weld) override {
        return record("ActionReportWeldErrors", std::string(isJoint ? "joint" : "weld") + "," +
                                                    std::to_string(weld.WeldID));
    }
    bool ActionRequestIgnoreWeldOn() override { return record("ActionRequestIgnoreWeldOn", ""); }
    bool ActionRequestIgnoreWeldOff() override { return record("ActionRequestIgnoreWeldOff", ""); }
    bool ActionDisableTorchByRTA() override { return record("ActionDisableTorchByRTA", ""); }
    bool ActionEnableTorchByRTA() override { return record("ActionEnableTorchByRTA", ""); }
    bool ActionSetNewPartLabel(const std::string& label) override {
        return record("ActionSetNewPartLabel", label);
    }
    bool ActionSetNewPartBarcode(const std::string& barcode) override {
        return record("ActionSetNewPartBarcode", barcode);
    }
    bool ActionRequestADAMStatus() override {
        const bool scripted = record("ActionRequestADAMStatus", "");
        return adamStatus ? adamStatus() == 0 : scripted;
    }
    bool ActionRequestRTAStatus() override {
        const bool scripted = record("ActionRequestRTAStatus", "");
        return rtaStatus ? rtaStatus() == 0 : scripted;
    }

  private:
    bool record(const std::string& name, const std::string& arguments) {
        calls.push_back(name + "(" + arguments + ")");
        auto found = results.find(name);
        return found == results.end() || found->second;
    }
};

}  // namespace Quorvantine::test
