#pragma once
// One source's run of losses (messages a bus client could not take, frames a full queue turned
// away), told in a few log lines instead of one a loss, so that a source losing thousands a
// second cannot rotate the log history away: the first loss of a run is logged in full, then at
// most one line per report period with the number lost since the last line, and one line when
// the run ends with the number not told yet. The caller writes the lines, since it knows what
// was lost and where; this only says when, and with what count.
//
// A run ends at the first take that comes at least the settle time after the last loss. A
// source that is emptied in bursts (a queue drained once per main-loop pass) takes something
// between any two bursts of a flood; a settle time keeps such a flood one run.
//
// Not thread-safe. The time is passed in, so tests play long runs without waiting.

#include <chrono>
#include <cstdint>
#include <optional>

namespace Kelvane {

class LossRun {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    static constexpr std::chrono::seconds kReportPeriod{10};

    explicit LossRun(Duration settle = Duration::zero()) : mSettle(settle) {}

    enum class Line { None, First, Summary };
    struct Verdict {
        Line line;
        uint64_t count;  // the losses the line tells of: 1 for First, 0 for None
    };
    // A loss at `now`. First: log this loss in full. Summary: log `count` losses since the last
    // line. None: it is counted for a later line.
    Verdict lost(TimePoint now);
    // A take at `now`. When it ends the run: the losses not told yet (possibly 0), to be logged.
    std::optional<uint64_t> taken(TimePoint now);

    bool inRun() const { return mInRun; }
    // Every loss since construction.
    uint64_t total() const { return mTotal; }

  private:
    const Duration mSettle;
    bool mInRun = false;
    uint64_t mUntold = 0;
    uint64_t mTotal = 0;
    TimePoint mLastLine{};
    TimePoint mLastLoss{};
};

}  // namespace Kelvane
