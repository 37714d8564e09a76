#pragma once
// Runs one of our programs as a child process for a test: its standard output and error go to
// files, its environment gets KELVANE_ROOT (and whatever else the test adds), and every wait is
// bounded. On the cross build the program is started through the emulator the build names, so
// the same test runs under qemu-user without binfmt registration.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace Kelvane::test {

// The path of a program in the build tree, e.g. builtProgram("KelvaneServer/KelvaneServer"). A
// simulated peer (under tests/peers/) is test scaffolding that only talks over sockets: a cross
// build takes it from the native build named by KELVANE_PEER_BUILD_DIR when there is one, so that
// only the code under test runs emulated.
std::string builtProgram(const std::string& relativePath);
// Whether the programs run under an emulator (a cross build), where everything takes several
// times longer.
bool emulated();
// How many times longer the same work takes here than in the native build the bounds are set for:
// 1 natively; under the emulator the factor scripts/test-arm measures at the start of its run
// (KELVANE_EMULATION_FACTOR), or 10 when a test runs without it.
double slowdown();
// A bound that holds natively, stretched by slowdown().
std::chrono::milliseconds stretched(std::chrono::milliseconds bound);

// Whether this test program is built with the thread sanitizer: GCC says so by a macro, clang
// only through __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif

class ChildProcess {
public:
    // `outputDir` receives <name>.stdout and <name>.stderr, where <name> is the program's file name.
    ChildProcess(std::string program, std::vector<std::string> args, std::string outputDir,
                 std::map<std::string, std::string> env = {});
    ~ChildProcess();  // kills (SIGKILL) and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with `standardInput` on its standard input; false when fork/exec set-up
    // failed. With `keepInputOpen` the input stays open after it, for writeInput(), until this
    // object goes; otherwise the program reads the end of its input after `standardInput`.
    bool start(const std::string& standardInput = "", bool keepInputOpen = false);
    // Writes to the standard input of a program started with `keepInputOpen`, as a user types
    // a line on it; false when its input is not open or the program no longer reads it.
    bool writeInput(const std::string& text);
    pid_t pid() const { return mPid; }
    bool running();
    void signal(int sig);
    // Waits for the exit; true when it exited within the time. exitStatus() is then the exit
    // code (0..255), or 128 + signal number when a signal ended it.
    bool waitForExit(std::chrono::milliseconds timeout);
    int exitStatus() const { return mStatus; }

    std::string stdoutText() const;
    std::string stderrText() const;
    // Waits until standard output (or error) contains the text; false at the time-out.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout, bool inStderr = false) const;

private:
    std::string mProgram;
    std::vector<std::string> mArgs;
    std::string mStdoutPath;
    std::string mStderrPath;
    std::map<std::string, std::string> mEnv;
    pid_t mPid = -1;
    int mStatus = -1;
    int mInput = -1;  // the writing end of an input kept open
};

// Waits until the predicate holds, polling every 10 ms; false at the time-out.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        struct timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace Kelvane::test
