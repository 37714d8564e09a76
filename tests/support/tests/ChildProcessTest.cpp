// Starting a program from a test that runs threads of its own. Between fork and exec the child
// is a copy of a multi-threaded process: a lock another thread held at the fork (the allocator's,
// the environment's) stays locked there for good, so the child may do nothing that takes one.
// A child that did would hang before its program ever ran: no output, no exit, until killed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using Kelvane::test::ChildProcess;
using namespace std::chrono_literals;

// The size of one value in the child's environment, and of blocks the other threads take all the
// while: the child needs the allocator where they keep it busy.
constexpr size_t kLargeValue = 100000;

// Allocates and frees without pause, blocks small and large, from call chains of changing depth
// (so the allocator also records new stacks), until stopped.
class AllocatorChurn {
  public:
    explicit AllocatorChurn(int threads) {
        for (int t = 0; t < threads; ++t) {
            mThreads.emplace_back([this, t] {
                unsigned seed = 12345u + static_cast<unsigned>(t);
                while (!mStop.load(std::memory_order_relaxed)) {
                    seed = seed * 1103515245u + 12345u;
                    churn(seed % 7, seed);
                }
            });
        }
    }
    ~AllocatorChurn() {
        mStop = true;
        for (auto& thread : mThreads) thread.join();
    }

  private:
    static void churn(unsigned depth, unsigned seed) {
        if (depth > 0) {
            churn(depth - 1, seed);
            return;
        }
        std::vector<std::unique_ptr<char[]>> blocks;
        for (unsigned i = 0; i < 16; ++i) {
            const size_t size = (i % 2 == 0) ? kLargeValue : 16u << ((seed + i) % 10);
            blocks.emplace_back(new char[size]);
            blocks.back()[0] = static_cast<char>(i);
        }
        std::string text(1 + seed % 200, 'x');
        (void)text;
    }

    std::atomic<bool> mStop{false};
    std::vector<std::thread> mThreads;
};

TEST(ChildProcessTest, ProgramsStartedWhileOtherThreadsAllocateAllRunWithTheirEnvironment) {
    // The child runs the host's shell: a cross build starts it natively, as it does the peers.
    Kelvane::test::TempDir dir;
    AllocatorChurn churn(3);
    // Each child prints a variable it was given; a child stuck between fork and exec never does.
    for (int i = 0; i < 30; ++i) {
        const std::string value = "value-" + std::to_string(i);
        ChildProcess child("/bin/sh", {"-c", "printf '%s' \"$CHILD_TEST_VALUE\""}, dir.path(),
                           {{"CHILD_TEST_VALUE", value}, {"CHILD_TEST_PADDING", std::string(kLargeValue, 'p')}});
        ASSERT_TRUE(child.start()) << i;
        ASSERT_TRUE(child.waitForExit(5s)) << "child " << i << " never reached its program";
        ASSERT_EQ(child.exitStatus(), 0) << i;
        ASSERT_EQ(child.stdoutText(), value) << i;
    }
}

}  // namespace
