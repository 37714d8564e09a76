#pragma once
// How the broker reports the messages a client could not take.
//
// A subscriber that stops reading fills its socket, and from then on every forward to it is
// lost. One log line per lost message would rotate the whole log history away within seconds,
// so a run of losses to one client is reported as: the first loss in full (by the caller), then
// at most one line per period with the number lost since the last line, and one line when the
// client takes a message again (LossRun). Losses are counted per client descriptor.
//
// Not thread-safe: the broker calls it under its handler mutex. The clock is injected so a test
// can run a long run of losses without waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "LossRun.h"

namespace Kelvane {

class DeliveryLossLog {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kReportPeriod = LossRun::kReportPeriod;

    DeliveryLossLog();
    void setClock(Clock clock) { mClock = std::move(clock); }

    // A message for `fd` was lost. True when the loss starts a run: the caller logs it in full.
    // A later loss of the run is counted and reported with the others of its period.
    bool lost(int fd);
    // A message reached `fd`: a run of losses ends with one line with those not yet reported.
    void delivered(int fd) {
        if (mOpenRuns != 0) {
            endRun(fd);
        }
    }
    // The client is gone: its losses since it connected; it is forgotten.
    uint64_t forget(int fd);

  private:
    void endRun(int fd);

    Clock mClock;
    std::unordered_map<int, LossRun> mLosses;
    size_t mOpenRuns = 0;  // clients in a run, so a delivery costs nothing while there are none
};

}  // namespace Kelvane
