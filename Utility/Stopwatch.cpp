/*
 * Records two steady-clock instants, which wall-clock changes do not shift.
 */
#include "Utility/Stopwatch.h"

namespace Utility {

// `end` stays stale until Stop.
void Stopwatch::Start() {
    isRunning = true;
    start = std::chrono::steady_clock::now();
}

void Stopwatch::Stop() {
    end = std::chrono::steady_clock::now();
    isRunning = false;
}

bool Stopwatch::IsRunning() const { return isRunning; }

}  // namespace Utility
