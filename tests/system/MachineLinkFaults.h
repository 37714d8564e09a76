#pragma once
// The machine's welds for the system tests on a poor machine network (a relay between
// KelvaneModule and the simulated machine losing datagrams), and the tally of what became of them
// that both modes print: made, arrived whole, cut short, merged, lost, and the samples read.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DatagramRelay.h"
#include "MachineWeldSamples.h"
#include "SystemHarness.h"

namespace Kelvane::test {

// The machine's welds (of `lengths` samples of 100 ms in turn, one every `everyS` seconds) and
// the faults of the link.
struct MachineLinkPlan {
    std::vector<int> lengths;
    std::vector<int> amps;  // the welds' amps in turn; empty: all at the script's
    double everyS = 0;
    uint32_t seed = 0;
    // Outages: `outages` of the welds, every other one from the first, lose the link `outageInto`
    // their arc for `outage`; the weld after each is made on a clean link.
    int outages = 0;
    std::chrono::milliseconds outageInto{0};
    std::chrono::milliseconds outage{0};
    // The machine's heat-input number while it welds (0: none reported).
    double heat = 0;
    // Random loss: this share of the datagrams, both ways, over `welds` welds, from the module
    // having read the machine's description on, or from its first datagram (`lossFromStart`).
    double lossRate = 0;
    int welds = 0;
    bool lossFromStart = false;

    int lengthOf(int weld) const { return lengths[static_cast<size_t>(weld) % lengths.size()]; }
    std::chrono::milliseconds arcOf(int weld) const { return std::chrono::milliseconds(100 * lengthOf(weld)); }
    // The script lines of the welds' amps ("" when they are all alike) and heat input.
    std::string scriptLines() const {
        std::string line;
        for (int a : amps) line += (line.empty() ? "amps-cycle " : ",") + std::to_string(a);
        if (!line.empty()) line += "\n";
        return heat > 0 ? line + "heat " + std::to_string(heat) + "\n" : line;
    }
    // The clean weld after the last outage, the first outage cutting weld `firstOutage`.
    int lastWeld(int firstOutage) const { return firstOutage + 2 * outages - 1; }
};

// Two outages of 3 s, each 0.6 s into a weld; the link comes back 1.4 s before the next weld.
// The welds differ in length and amps from one to the next.
inline MachineLinkPlan outagePlan() {
    MachineLinkPlan plan;
    plan.lengths = {16, 14, 22, 18};
    plan.amps = {200, 150, 180, 120};
    plan.everyS = 5;
    plan.seed = 84;
    plan.outages = 2;
    plan.outageInto = std::chrono::milliseconds(600);
    plan.outage = std::chrono::milliseconds(3000);
    return plan;
}

// Two outages of 3 s, each 1.5 s into a weld of 2 s or more and ending 1.9 s or more after its
// arc went off; 9 s from one weld to the next, so that the end of the weld cut is due well before
// the next weld begins. The machine reports its heat input, which the weld's record sums from its
// second on.
inline MachineLinkPlan afterArcOffPlan() {
    MachineLinkPlan plan = outagePlan();
    plan.lengths = {20, 24, 22, 26};
    plan.everyS = 9;
    plan.seed = 85;
    plan.outageInto = std::chrono::milliseconds(1500);
    plan.heat = 40;
    return plan;
}

// Two outages of 6 s, each 0.6 s into a weld, long enough for the module to lose the machine at
// its master time-out; the link comes back 2.4 s before the next weld.
inline MachineLinkPlan machineLossPlan() {
    MachineLinkPlan plan = outagePlan();
    plan.lengths = {16, 20, 18, 22};
    plan.everyS = 9;
    plan.seed = 86;
    plan.outage = std::chrono::milliseconds(6000);
    return plan;
}

// Ten short welds of five lengths and amps, some close on each other (0.4 s apart: a status read
// lost or late in between hides the gap), with 10% of the datagrams lost. Each lasts 2.7 s or
// more: one exchange's five tries lost in a row, now and then at this rate, leave the module
// waiting out its resends for up to 2.5 s (the life counters read beside the status wait 500 ms a
// try), and an arc wholly inside that is unseen. Seldom the module takes the machine for gone and
// reads no status for 2 to 3 s, and a weld may then be lost whole: the checks let one such pass.
inline MachineLinkPlan lossPlan() {
    MachineLinkPlan plan;
    plan.lengths = {30, 27, 31, 28, 29};
    plan.amps = {200, 150, 180, 120, 170};
    plan.everyS = 3.5;
    plan.seed = 20261214;
    plan.lossRate = 0.10;
    plan.welds = 10;
    return plan;
}

// lossPlan()'s welds and loss, the loss from the module's first datagram on: the machine welds
// all along, while the module joins and reads its descriptions, one exchange at a time (about 20 s
// at this rate). Eight welds are judged, those begun once the module is ready, which it says once
// it follows the machine's welds. It follows none before it has read every table of the machine
// once, the 300-odd groups of the program slots too, and on 2 busy cores with this loss those
// alone can take longer than a weld; its first read of the time table, the weld's samples, comes
// early in that, among the first reads of every table.
inline MachineLinkPlan lossFromStartPlan() {
    MachineLinkPlan plan = lossPlan();
    plan.seed = 20261215;
    plan.welds = 8;
    plan.lossFromStart = true;
    return plan;
}

// The machine's weld (from 0) whose stretch, from its arc on to the next weld's, holds `time`; -1
// before the first. A record is read after the arc it reports: a little lead is left for the
// clocks' rounding.
inline int weldStretchAt(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point firstBegins,
                         std::chrono::microseconds every) {
    const auto since = time - (firstBegins - std::chrono::milliseconds(200));
    return since < std::chrono::system_clock::duration::zero() ? -1 : static_cast<int>(since / every);
}

// What KelvaneModule said of the machine network (joined, left, the machine's connection), for a
// failed test's message.
inline void printModuleOutput(SystemHarness& system) {
    std::string output;
    try {
        output = system.program("KelvaneModule").stdoutText();
    } catch (const std::runtime_error&) {
        return;  // not started
    }
    std::istringstream lines(output);
    std::string said;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("KMT:") != std::string::npos || line.find("onnect") != std::string::npos) said += line + "\n";
    }
    std::printf("KelvaneModule on the machine network:\n%s", said.c_str());
    std::fflush(stdout);
}

// Status reads of a weld's arc a module following it may miss at its start and end (its read
// comes a little after the arc's change), beside late answers; more where programs run slower.
inline int samplesMissedAtTheEdges() { return kThreadSanitized ? 4 : 2; }

enum class LinkFate { Whole, CutShort, Merged };

inline const char* linkFateName(LinkFate fate) {
    return fate == LinkFate::Whole ? "whole" : fate == LinkFate::CutShort ? "cut short" : "merged";
}
inline void PrintTo(LinkFate fate, std::ostream* out) { *out << linkFateName(fate); }

// What became of the machine's welds `first` to `last` at the receiving end (the cloud or the PC).
class LinkFigures {
public:
    // `answered`: the status reads the machine answered during each of its welds' arcs, by weld,
    // as it printed them.
    LinkFigures(const MachineLinkPlan& plan, int first, int last, std::vector<int> answered)
        : mPlan(plan), mFirst(first), mLast(last), mMachineAnswered(std::move(answered)) {}

    // One weld that arrived, taken for the machine's weld `index`; `read`: the samples the module
    // read of it, -1 where they cannot be seen; `answered`: the status reads the machine answered
    // during its arc.
    // Welds outside `first` to `last` are not judged: before, the module was coming up; after,
    // the machine was stopped mid-weld.
    void add(int index, LinkFate fate, int read, int answered) {
        if (index < mFirst || index > mLast) {
            return;
        }
        mFates[index].push_back(fate);
        mRead = read < 0 || mRead < 0 ? -1 : mRead + read;
        mAnswered += answered;
    }

    const std::vector<LinkFate>& fates(int weld) const {
        static const std::vector<LinkFate> none;
        const auto found = mFates.find(weld);
        return found == mFates.end() ? none : found->second;
    }
    std::string describe(int weld) const {
        std::string text;
        for (LinkFate fate : fates(weld)) text += (text.empty() ? "" : ", ") + std::string(linkFateName(fate));
        return text.empty() ? "nothing (lost)" : text;
    }
    // `begun`: the welds whose start the module published, where the test sees its bus.
    void moduleBegan(std::set<int> begun) { mBegun = std::move(begun); }

    // The welds judged that did not arrive and whose arc the module never saw, waiting out an
    // exchange lost again and again or having taken the machine for gone: the machine answered
    // none of its status reads during the arc or, where the test sees the bus, the module
    // published no start of it (the answers lost on their way, or come after it gave the machine
    // up). A weld the machine has not told of is not among them.
    std::vector<int> unread() const {
        std::vector<int> welds;
        for (int weld = mFirst; weld <= mLast; ++weld) {
            const bool told = weld < static_cast<int>(mMachineAnswered.size());
            const bool unseen = (told && mMachineAnswered[static_cast<size_t>(weld)] == 0) ||
                                (mBegun && mBegun->count(weld) == 0);
            if (fates(weld).empty() && told && unseen) {
                welds.push_back(weld);
            }
        }
        return welds;
    }
    int merged() const {
        int merged = 0;
        for (const auto& [weld, fates] : mFates) merged += static_cast<int>(std::count(fates.begin(), fates.end(), LinkFate::Merged));
        return merged;
    }

    void print(const char* scenario, const DatagramRelay& relay) const {
        int made = 0, whole = 0, cutShort = 0, merged = 0, lost = 0, samples = 0;
        for (int weld = mFirst; weld <= mLast; ++weld) {
            ++made;
            samples += mPlan.lengthOf(weld);
            lost += fates(weld).empty() ? 1 : 0;
            for (LinkFate fate : fates(weld)) {
                whole += fate == LinkFate::Whole ? 1 : 0;
                cutShort += fate == LinkFate::CutShort ? 1 : 0;
                merged += fate == LinkFate::Merged ? 1 : 0;
            }
        }
        const std::string read = mRead < 0 ? std::string("not seen") : std::to_string(mRead);
        const std::vector<int> unreadWelds = unread();
        std::string unreadText;
        for (int weld : unreadWelds) {
            unreadText += (unreadText.empty() ? "" : ", ") + std::to_string(weld + 1);
        }
        if (!unreadText.empty()) {
            unreadText = std::string(unreadWelds.size() == 1 ? " (weld " : " (welds ") + unreadText +
                         " unread: the module never saw its arc)";
        }
        const DatagramRelay::Counts up = relay.toMachine(), down = relay.toModule();
        std::printf(
            "[ figures  ] %s, welds %d to %d: made %d, arrived whole %d, cut short %d, merged %d, lost %d%s; "
            "samples made %d, answered by the machine %d, read by the module %s; datagrams dropped to the "
            "machine %llu of %llu, to the module %llu of %llu\n",
            scenario, mFirst + 1, mLast + 1, made, whole, cutShort, merged, lost, unreadText.c_str(), samples,
            mAnswered, read.c_str(), static_cast<unsigned long long>(up.dropped),
            static_cast<unsigned long long>(up.dropped + up.passed),
            static_cast<unsigned long long>(down.dropped),
            static_cast<unsigned long long>(down.dropped + down.passed));
        std::fflush(stdout);
        ::testing::Test::RecordProperty("welds_made", made);
        ::testing::Test::RecordProperty("welds_whole", whole);
        ::testing::Test::RecordProperty("welds_cut_short", cutShort);
        ::testing::Test::RecordProperty("welds_merged", merged);
        ::testing::Test::RecordProperty("welds_lost", lost);
        ::testing::Test::RecordProperty("welds_unread", static_cast<int>(unreadWelds.size()));
        ::testing::Test::RecordProperty("samples_made", samples);
        ::testing::Test::RecordProperty("samples_read", read);
    }

private:
    const MachineLinkPlan mPlan;
    const int mFirst;
    const int mLast;
    std::map<int, std::vector<LinkFate>> mFates;
    const std::vector<int> mMachineAnswered;
    std::optional<std::set<int>> mBegun;
    int mRead = 0;
    int mAnswered = 0;
};

// After outages on every other weld from `first`: each weld cut arrived once, cut short, and the
// clean weld after it once, of its own. The tables read again after the link's return go in short
// parts with the status between them, but on a loaded machine a status read can still come late,
// so the clean weld may arrive a few samples short; merged into the weld before it, or
// lost, it may not. `where`: "the cloud" or "the PC".
inline void expectOutageFates(const LinkFigures& figures, int first, int last, const char* where) {
    for (int weld = first; weld <= last; ++weld) {
        const bool cut = (weld - first) % 2 == 0;
        const std::vector<LinkFate>& fates = figures.fates(weld);
        const bool once =
            fates.size() == 1 && (fates[0] == LinkFate::CutShort || (!cut && fates[0] == LinkFate::Whole));
        EXPECT_TRUE(once) << "weld " << weld + 1
                          << (cut ? ", cut by an outage," : ", made on a clean link after one,") << " at "
                          << where << " as " << figures.describe(weld);
    }
    EXPECT_EQ(figures.merged(), 0);
}

// The end of a weld an outage cut, as it came on the bus after the link's return.
struct OutageEnd {
    double afterReturnS = -1;  // -1: none came in time
    BusLog::Json payload;
};

// For ModuleSystem::cutOutages(): at the link's return, waits up to `within` for the end of the weld cut on
// `channel` of the system's bus, and adds it to `ends`.
inline std::function<void()> awaitCutWeldEnd(SystemHarness& system, const std::string& channel,
                                             std::chrono::milliseconds within, std::vector<OutageEnd>& ends) {
    return [&system, channel, within, &ends] {
        const BusLog& bus = system.bus();
        const auto back = std::chrono::steady_clock::now();
        const size_t before = bus.count(channel);
        OutageEnd end;
        if (bus.waitFor(
                channel, [](const cJSON*) { return true; }, within, before)) {
            end.afterReturnS = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
            end.payload = bus.entries(channel)[before].payload;
        }
        ends.push_back(end);
    };
}

inline void printOutageEnds(const std::vector<OutageEnd>& ends) {
    std::string seconds;
    for (const OutageEnd& end : ends) {
        char one[32] = "none";
        if (end.afterReturnS >= 0) std::snprintf(one, sizeof one, "%.2f s", end.afterReturnS);
        seconds += (seconds.empty() ? "" : ", ") + std::string(one);
    }
    std::printf("[ figures  ] the cut welds' ends after the link's return: %s\n", seconds.c_str());
    std::fflush(stdout);
}

// Each weld from `first` to `last` of which the machine answered a status read of its arc
// (`answered`, by weld) arrived once, as its own weld; one the module could not read may be lost.
inline void expectEveryWeldReadOnce(const LinkFigures& figures, const std::vector<int>& answered, int first,
                                    int last, const char* where) {
    for (int weld = first; weld <= last; ++weld) {
        const std::vector<LinkFate>& fates = figures.fates(weld);
        const int read = weld < static_cast<int>(answered.size()) ? answered[static_cast<size_t>(weld)] : 0;
        if (read == 0 && fates.empty()) continue;
        EXPECT_TRUE(fates.size() == 1 && fates[0] != LinkFate::Merged)
            << "weld " << weld + 1 << ", " << read << " status reads of its arc answered, at " << where
            << " as " << figures.describe(weld);
    }
    EXPECT_EQ(figures.merged(), 0);
}

// Each weld from `first` to `last` arrived once, with nothing of another, but for one the module
// never read (LinkFigures::unread()), which may be missing: on a lossy link the module now and
// then reads no status for a while, seldom for as long as a whole weld of the loss plans. A
// second such weld in one run is a module that loses the machine too often.
inline void expectEachOnceButOneUnread(const LinkFigures& figures, int first, int last, const char* where) {
    const std::vector<int> unread = figures.unread();
    for (int weld = first; weld <= last; ++weld) {
        if (unread.size() == 1 && unread[0] == weld) continue;
        const std::vector<LinkFate>& fates = figures.fates(weld);
        const bool isUnread = std::find(unread.begin(), unread.end(), weld) != unread.end();
        EXPECT_TRUE(fates.size() == 1 && fates[0] != LinkFate::Merged)
            << "weld " << weld + 1 << (isUnread ? ", its arc never seen by the module," : "") << " at "
            << where << " as " << figures.describe(weld);
    }
    EXPECT_LE(unread.size(), 1u) << unread.size() << " welds unread, their arcs never seen by the module";
    EXPECT_EQ(figures.merged(), 0);
}

}  // namespace Kelvane::test
