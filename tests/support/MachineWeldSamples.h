#pragma once
// What the simulated machine says it gave each weld, and the check of a module's published weld
// against it. Header only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace Kelvane::test {

// The samples the simulated machine gave each of its welds, in order, from its output: "weld N:
// K samples sent" when the weld's arc goes off.
inline std::vector<int> machineWeldSamples(const std::string& machineOutput) {
    std::vector<int> sent;
    std::istringstream lines(machineOutput);
    std::string line;
    unsigned number = 0, samples = 0;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "weld %u: %u samples sent", &number, &samples) == 2 &&
            number == sent.size() + 1) {
            sent.push_back(static_cast<int>(samples));
        }
    }
    return sent;
}

// The samples the simulated machine had given each weld it was held in (stopped for 2 s or
// more), by its weld from 0, from its output: "weld N: held MS ms after K samples" once it
// runs again. A weld held twice keeps its first hold.
inline std::map<int, int> machineWeldSamplesBeforeHolds(const std::string& machineOutput) {
    std::map<int, int> before;
    std::istringstream lines(machineOutput);
    std::string line;
    unsigned number = 0, heldMs = 0, samples = 0;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "weld %u: held %u ms after %u samples", &number, &heldMs,
                        &samples) == 3 &&
            number > 0) {
            before.emplace(static_cast<int>(number) - 1, static_cast<int>(samples));
        }
    }
    return before;
}

// The machine counts every status answer it gave with the arc on. An answer that reaches the
// module after its wait for the power source (75 ms on the first tries) is dropped and the read
// sent again, so the machine counted one sample the module never had. A loaded test run sees a
// few such answers in a weld: natively one, under the thread sanitizer two. Under the emulator a
// round trip often takes that long: up to a quarter of the weld's answers may come too late
// there. A module that loses samples it did take in (3 to 6 of 20 when it did) fails natively.
inline int lateAnswersAllowed(int sent) {
    if (emulated()) {
        return std::max(2, sent / 4);
    }
    return kThreadSanitized ? 2 : 1;
}

// Whether a weld the module published with `published` samples carries every sample of the
// machine's `sent`, but for answers that came too late.
inline ::testing::AssertionResult isEverySampleOf(int published, int sent) {
    if (published <= sent && published >= sent - lateAnswersAllowed(sent)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the module published " << published << " samples of a weld the machine gave "
                                         << sent;
}

}  // namespace Kelvane::test
