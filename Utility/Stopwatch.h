#pragma once
// A start and a stop instant on the steady clock. There is no elapsed-time call: a user takes
// end - start.

#include <chrono>

namespace Utility {

class Stopwatch {
  public:
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

    Stopwatch() = default;
    virtual ~Stopwatch() = default;

    virtual void Start();
    virtual void Stop();
    virtual bool IsRunning() const;

    TimePoint start{};
    TimePoint end{};
    bool isRunning = false;
};

}  // namespace Utility
