#pragma once
// A save of settings that failed (a full or missing card), kept to be made again.
//
// The settings stay in memory, in force; their owner reports each save's result here and, from
// its periodic work, saves again whenever due() says so: first 1 s after the failure, then with
// the pause doubled after each failure, up to 64 s, until a save succeeds. The first failure of
// a run and the save that ends it are logged, with the number of tries.
//
// Time comes from the given monotonic clock (steady_clock when none). Not thread safe: the
// owner's thread only.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

class PendingSave {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{64000};

    // `what` names the settings in the log ("DeviceConfiguration.json").
    explicit PendingSave(std::string what, Clock clock = Clock());

    // The result of a save of the settings, whoever made it: a failure keeps (or makes) the save
    // pending, a success ends it.
    void noteResult(bool saved);
    // A save is pending.
    bool pending() const { return mFailures > 0; }
    // A save is pending and its pause is over.
    bool due() const;
    // Tests step the clock.
    void setClock(Clock clock) { mClock = std::move(clock); }

  private:
    std::string mWhat;
    Clock mClock;
    unsigned long mFailures = 0;  // failed saves since the last that succeeded
    std::chrono::milliseconds mPause = kFirstPause;
    std::chrono::steady_clock::time_point mDue;
};
