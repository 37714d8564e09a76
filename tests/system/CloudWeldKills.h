#pragma once
// Cloud mode with a program killed -9 in the middle of the machine's welds, and what the cloud
// then got, weld by weld. A test names the program; the fixture kills it at three moments of a
// weld (just after its start, mid-way, in its last 100 ms), each in a later weld, and starts it
// again 2 s later (for the broker: every program, as the system monitor does). Whatever a kill cut
// off, no trace row or end of one weld reaches the cloud under another weld's id; a weld cut short
// arrives under its own id, closed by its own end body (one without figures where its end was
// lost); every weld begun after the restart arrives whole. What became of the welds of each kill
// is printed: made, arrived (whole), cut short, merged, lost.
//
// The welds are told apart by time: each of the machine's welds has its window on the weld clock,
// and every body the cloud gets carries the time of the record it was made from.

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CloudView.h"
#include "DurableSync.h"
#include "MachineWeldSamples.h"
#include "ModuleSystem.h"
#include "WeldingMachine.h"

namespace Kelvane::test {

using namespace std::chrono_literals;

using WallTime = std::chrono::system_clock::time_point;

inline constexpr double kFirstWeldS = 6;
inline constexpr double kEveryS = 3.5;
// A record of a weld comes at most this long before its arc (none should) or this long before the
// next weld's arc (its end, read a status or two after the arc went off).
inline constexpr auto kWindowLead = 500ms;

struct Moment {
    const char* name;
    std::chrono::milliseconds intoWeld;
};
// The machine's weld lasts 2 s; the module reads its status every 100 ms.
inline const Moment kMoments[] = {
    {"just after its start", 300ms},
    {"mid-way", 1000ms},
    {"in its last 100 ms", 1930ms},
};

// What the cloud accepted under one weld id.
struct CloudWeld {
    std::vector<WallTime> starts;
    struct End {
        WallTime time;
        bool withoutFigures;
        double arcSeconds;   // -1 without figures
        double averageAmps;  // -1 without figures
    };
    std::vector<End> ends;
    std::vector<WallTime> traces;  // each trace body's first row
    int rows = 0;
    std::vector<int> amps;  // each row's amps, rounded
};

// The envelope's "Time": local time to the millisecond, as the web client writes it.
inline std::optional<WallTime> envelopeTime(const cJSON* envelope) {
    const cJSON* time = cJSON_GetObjectItemCaseSensitive(envelope, "Time");
    struct tm fields {};
    int ms = 0;
    if (!cJSON_IsString(time) ||
        std::sscanf(time->valuestring, "%d-%d-%dT%d:%d:%d.%d", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms) != 7) {
        return std::nullopt;
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields)) + std::chrono::milliseconds(ms);
}

// The weld bodies the cloud answered with 200, by weld id; a body that came twice (a batch posted
// again after a kill) under the same serial counts once.
inline std::map<std::string, CloudWeld> cloudWelds(const std::vector<CloudRequest>& posts,
                                                   std::string* problems) {
    std::map<std::string, CloudWeld> welds;
    std::set<std::string> seen;
    forEachAcceptedWeldBody(posts, [&](const AcceptedWeldBody& body) {
        const bool fresh =
            seen.insert(std::to_string(jsonInteger(body.envelope, "MessageSerial")) + body.text).second;
        const cJSON* id = cJSON_GetObjectItemCaseSensitive(body.inner, "WeldId");
        const std::optional<WallTime> time = envelopeTime(body.envelope);
        if (!cJSON_IsString(id) || !time) {
            *problems += std::string("a ") + body.kind + " without an id or a time\n";
            return;
        }
        if (!fresh) {
            return;
        }
        CloudWeld& weld = welds[id->valuestring];
        if (body.kind[0] == 'S') {
            weld.starts.push_back(*time);
        } else if (body.kind[0] == 'E') {
            weld.ends.push_back(
                {*time, cJSON_GetArraySize(body.inner) == 1, jsonNumber(body.inner, {"ArcDuration", "Value"}),
                 jsonNumber(body.inner, {"AverageCurrent", "Value"})});
        } else {
            weld.traces.push_back(*time);
            weld.rows += cJSON_GetArraySize(traceRows(body.inner));
            const cJSON* row = nullptr;
            cJSON_ArrayForEach(row, traceRows(body.inner)) {
                // Columns: volts, amps, wire feed speed, gas, power.
                weld.amps.push_back(static_cast<int>(cJSON_GetArrayItem(row, 1)->valuedouble + 0.5));
            }
        }
    });
    return welds;
}

// The time of a bus payload's "timestamp" ("/Date(ms)/").
inline std::optional<WallTime> busTime(const cJSON* payload) {
    const cJSON* time = cJSON_GetObjectItemCaseSensitive(payload, "timestamp");
    long long ms = 0;
    if (!cJSON_IsString(time) || std::sscanf(time->valuestring, "/Date(%lld)/", &ms) != 1) {
        return std::nullopt;
    }
    return WallTime(std::chrono::milliseconds(ms));
}

class CloudWeldKills : public ModuleSystem {
  protected:
    // What check() prints before the victim's name.
    const char* eventPrefix = "kill -9 ";
    // The machine's last weld before finish() stopped it; -1 before.
    int lastWatched = -1;

    // A file the test wrote under the root (a configuration an installer leaves) made durable,
    // as it would be on the device before the module runs.
    static bool keepOnMedium(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool synced = Kelvane::syncFile(fd, path) == 0;
        ::close(fd);
        return synced && Kelvane::syncDirectoryOf(path) == 0;
    }

    // The samples KelvaneModule published of each weld it ended, by the machine's weld its start
    // fell in (a weld it joined late counts from there).
    std::map<int, int> publishedSamples() {
        std::map<int, int> samples;
        // The weld the last start with a time fell in, until its end (a plain pair, not an
        // optional, which GCC's -O2 believes read unset when it is the map's key).
        bool open = false;
        int weld = 0;
        int count = 0;
        for (const BusLog::Entry& e : system.bus().all()) {
            if (e.channel == "weld_trigger_start") {
                const std::optional<WallTime> time = busTime(e.payload.get());
                open = time.has_value();
                weld = time ? weldAt(*time) : 0;
                count = 0;
            } else if (e.channel == "weld_trace_data") {
                ++count;
            } else if (e.channel == "weld_trigger_end" && open) {
                samples[weld] = count;
                open = false;
            }
        }
        return samples;
    }

    // The machine's welds whose start KelvaneModule published, by the weld its start fell in.
    std::set<int> weldsBegunOnBus() {
        std::set<int> welds;
        for (const BusLog::Entry& e : system.bus().entries("weld_trigger_start")) {
            if (const std::optional<WallTime> time = busTime(e.payload.get())) welds.insert(weldAt(*time));
        }
        return welds;
    }

    // What the repository (verbose) says it stored: a line for every record.
    struct Stored {
        int starts = 0;
        int samplesOfTheLast = 0;  // samples stored since the last start
    };
    Stored storedByRepository() {
        const std::string out = system.program("KelvaneDataRepository").stdoutText();
        Stored stored;
        for (size_t at = out.find("Stored "); at != std::string::npos; at = out.find("Stored ", at + 1)) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            if (line.find(" on weld_trigger_start with serial") != std::string::npos) {
                ++stored.starts;
                stored.samplesOfTheLast = 0;
            } else if (line.find(" on weld_trace_data with serial") != std::string::npos) {
                ++stored.samplesOfTheLast;
            }
        }
        return stored;
    }

    // Waits, until `by` at the latest, for the repository to store a weld's start after the
    // `startsBefore` it had stored, and `samples` of its samples. The repository stores what it
    // received every 300 ms: a fixed moment early in a weld can come before any of it.
    bool waitForStored(int startsBefore, int samples, WallTime by) {
        return waitUntil(
            [&] {
                const Stored now = storedByRepository();
                return now.starts > startsBefore && now.samplesOfTheLast >= samples;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(by - std::chrono::system_clock::now()));
    }

    // How a weld of the cloud fared.
    enum class Fate { Whole, CutShort, Merged };

    struct Kill {
        const Moment* moment;
        int weld;          // the machine's weld it cut (0 for the first)
        WallTime readyAt;  // from here on every weld must arrive whole
    };

    // The machine's weld whose window holds `time`; -1 before the first.
    int weldAt(WallTime time) const {
        const auto since = time - (machineWeldBegins(0) - kWindowLead);
        if (since < std::chrono::system_clock::duration::zero()) {
            return -1;
        }
        return static_cast<int>(since / std::chrono::microseconds(machineWeld.every1us));
    }

    // Welds between two kills, at the least: room for the one cut, those made while the program
    // is down or coming back, and one begun after it is back. A restarted module finds the machine
    // again only after some 7 s: the machine's router holds the old module's place until its own
    // bound runs out. Where programs run slower the next kill waits for the system to be back
    // (killAtEveryMoment), so a fixed margin would only add welds that check nothing more.
    static int weldsPerKill(bool moduleRestarts) { return moduleRestarts ? 5 : 3; }

    // The machine's welds `everyS` apart, as startMachine() takes them.
    void startCloudSystem(double everyS = kEveryS, int samples = 20, const std::vector<int>& samplesCycle = {}) {
        startBus(false, {"sink_status", "data_status", "power_source_connection", "weld_trigger_start",
                         "weld_trace_data", "weld_trigger_end"});
        startRepository();
        startHal();
        startVirn();
        startMachine(kFirstWeldS, everyS, samples, samplesCycle);
        startModule();
    }

    // Kills `victim` at each moment, in welds weldsPerKill() apart, and starts it (or, for the
    // broker, every program) again 2 s later.
    std::vector<Kill> killAtEveryMoment(const std::string& victim) {
        const bool everyProgram = victim == "KelvaneServer";
        const bool moduleRestarts = everyProgram || victim == "KelvaneModule";
        std::vector<Kill> kills;
        // The first weld the module streams from its start; on a loaded machine the module may
        // find the machine only after a few welds.
        int weld = firstWeldAfter(moduleBackAt(0), 0ms);
        for (const Moment& moment : kMoments) {
            // A system slow to come back leaves more welds to the kill before: at least one begun
            // after it was back.
            weld = std::max(weld, firstWeldAfter(std::chrono::system_clock::now() + 200ms, moment.intoWeld));
            if (!kills.empty()) {
                weld = std::max(weld, firstWeldAfter(kills.back().readyAt, 0ms) + 1);
            }
            const WallTime killAt = machineWeldBegins(weld) + moment.intoWeld;
            std::this_thread::sleep_until(killAt);
            const size_t connections = system.bus().count("power_source_connection");
            EXPECT_TRUE(system.kill(victim)) << victim;
            std::this_thread::sleep_for(2s);
            Kill kill{&moment, weld, {}};
            if (everyProgram) {
                // Without the broker back there is no bus to wait on.
                if (!system.restartEverything({"machine_simulator"}, bound(20s))) {
                    ADD_FAILURE() << "not every program came back\n" << system.outputs();
                    return kills;
                }
                kill.readyAt = moduleBackAt(connections);
            } else {
                EXPECT_TRUE(system.restart(victim, bound(20s))) << system.outputs();
                kill.readyAt =
                    victim == "KelvaneModule" ? moduleBackAt(connections) : std::chrono::system_clock::now();
            }
            kills.push_back(kill);
            weld += weldsPerKill(moduleRestarts);
        }
        return kills;
    }

    // After the last kill's welds: the machine stops, and the cloud gets what the repository held.
    // The last weld watched: one more than a kill's welds after the last kill (which may come late
    // in its weld), and at least one begun after the system was back.
    int lastWeld(const std::vector<Kill>& kills, int weldsPerKill) const {
        return std::max(kills.back().weld + weldsPerKill, firstWeldAfter(kills.back().readyAt, 0ms));
    }

    // The machine stops welding for good, and the repository hands over all it holds.
    void stopMachineAndEmptyTheStore() {
        ASSERT_TRUE(system.kill("machine_simulator"));
        const size_t statusSeen = system.bus().count("data_status");
        ASSERT_TRUE(system.bus().waitFor(
            "data_status", [](const cJSON* p) { return jsonInteger(p, "ttl") == 0; }, bound(30s), statusSeen))
            << "the store did not empty\n"
            << system.outputs();
    }

    // Whether the cloud has the machine's weld `last`, and every weld it has begun up to that one
    // is ended. The store emptying only says the records were handed on: the cloud may still be
    // waiting for the latest welds, and a weld that has not come yet cannot be seen to be missing.
    bool endedThrough(int last) {
        std::string problems;
        bool lastArrived = false;
        for (const auto& [id, weld] : cloudWelds(cloud.requestsTo("/json/direct"), &problems)) {
            const int index = weldAt(weld.starts.empty() ? WallTime() : weld.starts[0]);
            if (weld.ends.empty() && index <= last) {
                return false;
            }
            lastArrived = lastArrived || index == last;
        }
        return lastArrived;
    }

    void finish(const std::vector<Kill>& kills, int weldsPerKill) {
        // The machine stops 2.5 s into the last weld watched (half a second after a longer arc),
        // its arc off and the next weld still ahead. A test that comes here after that moment (a
        // slow restart, a late check-in) watches on to the first weld whose moment is still
        // ahead, as a stop after the next weld had begun would cut a weld that the machine never
        // reports as made.
        const auto stopAt = [this](int weld) {
            const auto arc = std::chrono::milliseconds(machineWeld.samplesOf(static_cast<uint64_t>(weld)) * 100);
            return machineWeldBegins(weld) + std::max<std::chrono::milliseconds>(2500ms, arc + 500ms);
        };
        int last = lastWeld(kills, weldsPerKill);
        while (stopAt(last) <= std::chrono::system_clock::now() + 200ms) {
            ++last;
        }
        lastWatched = last;
        std::this_thread::sleep_until(stopAt(last));
        stopMachineAndEmptyTheStore();
        if (HasFatalFailure()) {
            return;
        }
        // The last records replayed are posted with the next batch or keep-alive.
        if (!waitUntil([&] { return endedThrough(last); }, bound(30s))) {
            std::string problems;
            describe(cloudWelds(cloud.requestsTo("/json/direct"), &problems),
                     machineWeldSamples(system.program("machine_simulator").stdoutText()));
            FAIL() << "weld " << last + 1 << " never arrived, or a weld before it was never ended at the cloud\n"
                   << system.outputs();
        }
    }

    // Checks the cloud's welds against the machine's, and prints what became of the welds of each
    // kill: from the weld it cut to the last before the next kill's. `fatesOut`: each weld's fates,
    // by the machine's weld.
    void check(const std::string& victim, const std::vector<Kill>& kills, int weldsPerKill,
               std::map<int, std::vector<Fate>>* fatesOut = nullptr) {
        const std::vector<int> made = machineWeldSamples(system.program("machine_simulator").stdoutText());
        std::string problems;
        const auto welds = cloudWelds(cloud.requestsTo("/json/direct"), &problems);
        EXPECT_EQ(problems, "");

        const std::map<int, int> published = publishedSamples();
        std::map<int, std::vector<Fate>> fates;  // by the machine's weld
        for (const auto& [id, weld] : welds) {
            SCOPED_TRACE("weld id " + id);
            // Such a weld is described with the others below.
            if (weld.starts.size() != 1) {
                ADD_FAILURE() << weld.starts.size() << " start bodies";
                continue;
            }
            const int index = weldAt(weld.starts[0]);
            if (index < 0 || index >= static_cast<int>(made.size())) {
                ADD_FAILURE() << "a weld the machine did not make";
                continue;
            }
            EXPECT_EQ(weld.ends.size(), 1u) << "one end body, of this weld";
            bool merged = weld.ends.size() != 1 || weld.rows > made[index];
            // Where the machine's welds differ, a row or an end of another weld shows by its figure.
            const auto ampsOf = [this](int w) { return static_cast<int>(machineWeld.ampsOf(static_cast<uint64_t>(w)) + 0.5); };
            const int amps = ampsOf(index);
            for (const CloudWeld::End& end : weld.ends) {
                // An end without figures is sent when the next weld's record shows the end lost.
                // One read in a later weld's window (the module held it while the bus refused it)
                // is this weld's only where its figures say so: this weld's current, not that
                // weld's.
                const int at = weldAt(end.time);
                const bool late = at > index && static_cast<int>(end.averageAmps + 0.5) == amps &&
                                  ampsOf(at) != amps;
                merged = merged || (!end.withoutFigures && at != index && !late);
            }
            for (WallTime time : weld.traces) {
                merged = merged || weldAt(time) != index;
            }
            merged = merged || std::any_of(weld.amps.begin(), weld.amps.end(), [amps](int a) { return a != amps; });
            EXPECT_FALSE(merged) << "records of another weld: " << weld.rows << " rows of the machine's "
                                 << made[index] << ", " << weld.traces.size() << " trace bodies";
            // Whole: a row for every sample the module published of it (what the machine gave, but
            // for answers that came too late, where the bus did not record the weld).
            const auto onBus = published.find(index);
            const bool allRows = onBus != published.end()
                                     ? weld.rows == onBus->second
                                     : static_cast<bool>(isEverySampleOf(weld.rows, made[index]));
            const bool whole = !merged && !weld.ends[0].withoutFigures && allRows;
            fates[index].push_back(merged ? Fate::Merged : whole ? Fate::Whole : Fate::CutShort);
        }

        for (size_t k = 0; k < kills.size(); ++k) {
            const Kill& kill = kills[k];
            const int to = k + 1 < kills.size() ? kills[k + 1].weld
                                                : std::max(lastWatched, lastWeld(kills, weldsPerKill)) + 1;
            int arrived = 0, cutShort = 0, merged = 0, lost = 0, checkedWhole = 0;
            for (int weld = kill.weld; weld < to && weld < static_cast<int>(made.size()); ++weld) {
                const std::vector<Fate>& got = fates[weld];
                lost += got.empty() ? 1 : 0;
                for (Fate fate : got) {
                    arrived += fate == Fate::Whole ? 1 : 0;
                    cutShort += fate == Fate::CutShort ? 1 : 0;
                    merged += fate == Fate::Merged ? 1 : 0;
                }
                if (machineWeldBegins(weld) >= kill.readyAt) {
                    ++checkedWhole;
                    EXPECT_TRUE(got.size() == 1 && got[0] == Fate::Whole)
                        << "weld " << weld + 1 << ", begun after " << victim
                        << " came back, did not arrive whole";
                }
            }
            EXPECT_GT(checkedWhole, 0)
                << "no weld began after the restart of " << victim << " " << kill.moment->name;
            const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(
                kill.readyAt - machineWeldBegins(kill.weld));
            std::printf(
                "%s%s %s (weld %d; back %.1f s after it began): made %d, arrived %d, cut short %d, "
                "merged %d, lost %d\n",
                eventPrefix, victim.c_str(), kill.moment->name, kill.weld + 1,
                static_cast<double>(back.count()) / 1000, to - kill.weld, arrived, cutShort, merged, lost);
        }
        if (HasFailure()) {
            describe(welds, made);
        }
        std::fflush(stdout);
        if (fatesOut != nullptr) {
            *fatesOut = fates;
        }
    }

    // Every weld of the cloud against the machine's: for the message of a failed check.
    void describe(const std::map<std::string, CloudWeld>& welds, const std::vector<int>& made) const {
        const auto at = [this](WallTime time) {
            const int weld = weldAt(time);
            const auto into =
                std::chrono::duration_cast<std::chrono::milliseconds>(time - machineWeldBegins(weld));
            return "weld " + std::to_string(weld + 1) + "+" + std::to_string(into.count()) + "ms";
        };
        std::string text = "the machine's welds (samples):";
        for (int samples : made) {
            text += " " + std::to_string(samples);
        }
        text += "\n";
        for (const auto& [id, weld] : welds) {
            text += id + ": rows " + std::to_string(weld.rows);
            std::map<int, int> rowsAt;  // by amps
            for (int amps : weld.amps) {
                ++rowsAt[amps];
            }
            for (const auto& [amps, rows] : rowsAt) {
                text += " (" + std::to_string(rows) + " at " + std::to_string(amps) + " A)";
            }
            for (WallTime time : weld.starts) text += ", start " + at(time);
            for (WallTime time : weld.traces) text += ", trace " + at(time);
            for (const CloudWeld::End& end : weld.ends) {
                text += std::string(", end") +
                        (end.withoutFigures ? " without figures "
                                            : " of " + std::to_string(static_cast<int>(end.averageAmps + 0.5)) + " A ") +
                        at(end.time);
            }
            text += "\n";
        }
        ADD_FAILURE() << text;
    }

    void run(const std::string& victim) {
        startCloudSystem();
        const int welds = weldsPerKill(victim == "KelvaneServer" || victim == "KelvaneModule");
        const std::vector<Kill> kills = killAtEveryMoment(victim);
        if (HasFailure()) {
            return;
        }
        finish(kills, welds);
        if (HasFailure()) {
            return;
        }
        check(victim, kills, welds);
    }
};

}  // namespace Kelvane::test
