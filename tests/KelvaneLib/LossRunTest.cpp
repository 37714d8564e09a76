/*
 * Plays scripted losses and takes into a LossRun and checks its answer after each one, then the
 * total at the end. Every step carries its own time, so no clock is read and the edges of the
 * periods are hit to the millisecond.
 */
#include "LossRun.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Kelvane::LossRun;
using std::chrono::milliseconds;
using Line = LossRun::Line;

// One loss or take at a time in ms, and what the caller is told to log: the line and its count
// for a loss, the count of the closing line (or none) for a take.
struct Step {
    bool loss;
    int64_t atMs;
    Line line;
    // For a take, 0 and nullopt differ: 0 is a run that ends with no loss since its last line,
    // nullopt means that no run ends here. A loss must have a value, since the test dereferences
    // it.
    std::optional<uint64_t> count;
};

Step loss(int64_t atMs, Line line, uint64_t count) { return {true, atMs, line, count}; }
Step take(int64_t atMs, std::optional<uint64_t> count) { return {false, atMs, Line::None, count}; }

TEST(LossRunTest, ARunIsToldInAFewLinesThatCountEveryLoss) {
    struct Case {
        const char* name;
        // Measured from the latest loss: with 10000 and a loss at 3000, a take at 12999 keeps the
        // run and one at 13000 ends it.
        milliseconds settle;
        std::vector<Step> steps;
        // Counts across runs, silent losses included.
        uint64_t total;
    };
    // A summary counts the loss that brings it: the one at 10000 says 3, for 5000, 9999 and
    // itself.
    const Case cases[] = {
        {"the first in full, then a line per period with the losses since",
         milliseconds(0),
         {loss(0, Line::First, 1), loss(5000, Line::None, 0), loss(9999, Line::None, 0),
          loss(10000, Line::Summary, 3), loss(19999, Line::None, 0), loss(20000, Line::Summary, 2),
          take(20001, 0)},
         6},
        {"without a settle time the first take ends the run; the next loss starts one",
         milliseconds(0),
         {take(0, std::nullopt), loss(0, Line::First, 1), loss(1, Line::None, 0), take(1, 1),
          take(2, std::nullopt), loss(3, Line::First, 1)},
         3},
        {"with a settle time, takes between bursts keep the run",
         milliseconds(10000),
         {loss(0, Line::First, 1), loss(1, Line::None, 0), take(2, std::nullopt), loss(3000, Line::None, 0),
          take(12999, std::nullopt), take(13000, 2), take(13001, std::nullopt), loss(13002, Line::First, 1)},
         4},
        {"a summary restarts the period and the count",
         milliseconds(0),
         {loss(0, Line::First, 1), loss(10000, Line::Summary, 1), loss(15000, Line::None, 0),
          loss(20000, Line::Summary, 2), take(20000, 0)},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LossRun run(c.settle);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            const LossRun::TimePoint at{milliseconds(step.atMs)};
            if (step.loss) {
                const LossRun::Verdict verdict = run.lost(at);
                EXPECT_EQ(verdict.line, step.line);
                EXPECT_EQ(verdict.count, *step.count);
                // Holds even when the loss gave no line to log.
                EXPECT_TRUE(run.inRun());
            } else {
                EXPECT_EQ(run.taken(at), step.count);
            }
        }
        EXPECT_EQ(run.total(), c.total);
    }
}

}  // namespace
