#include "ServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Kelvane::service {
namespace {

std::atomic<bool> gKeepRunning{true};
// Written by requestStop() to wake the main loop; created once, before any thread.
int gWakeFd = -1;
ForkFunction gFork = nullptr;

// Standard input seen so far but not yet taken as words (main thread only).
std::string gPendingInput;
bool gInputEnded = false;

void onStopSignal(int) { requestStop(); }

// Takes one word from the pending input; false when no whole word is there yet.
bool takeWord(std::string& word) {
    size_t start = 0;
    while (start < gPendingInput.size() && std::isspace(static_cast<unsigned char>(gPendingInput[start]))) {
        ++start;
    }
    size_t end = start;
    while (end < gPendingInput.size() && !std::isspace(static_cast<unsigned char>(gPendingInput[end]))) {
        ++end;
    }
    // A word is whole once whitespace or the end of input follows it.
    if (end == start || (end == gPendingInput.size() && !gInputEnded)) {
        gPendingInput.erase(0, start);
        return false;
    }
    word = gPendingInput.substr(start, end - start);
    gPendingInput.erase(0, end);
    return true;
}

void drainWakeFd() {
    uint64_t count;
    while (gWakeFd >= 0 && ::read(gWakeFd, &count, sizeof(count)) > 0) {
    }
}

}  // namespace

void setForkFunction(ForkFunction function) { gFork = function; }

void detach(const ServiceOptions& options) {
    if (options.foreground || options.testMode) {
        return;
    }
    // Buffered output would otherwise be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = gFork != nullptr ? gFork() : ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "Could not fork into the background: %s\n", std::strerror(errno));
        std::fflush(stderr);
        std::exit(kExitStartFailed);
    }
    if (pid > 0) {
        std::exit(kExitOk);
    }
}

void writePidFile(const std::string& path) {
    if (path.empty()) {
        return;
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%d", static_cast<int>(::getpid()));
    std::fclose(file);
}

void installStopSignals() {
    if (gWakeFd < 0) {
        gWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    gKeepRunning = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
        ::sigaction(sig, &action, nullptr);
    }
}

bool keepRunning() { return gKeepRunning.load(); }

void requestStop() {
    gKeepRunning.store(false);
    if (gWakeFd >= 0) {
        uint64_t one = 1;
        // Nothing to do about a failed wake-up here; the loop's period bounds the delay.
        ssize_t ignored = ::write(gWakeFd, &one, sizeof(one));
        (void)ignored;
    }
}

void waitForNextRound(const ServiceOptions& options, std::chrono::milliseconds period, bool readInput) {
    const bool wantWord = options.testMode && readInput;
    const auto deadline = std::chrono::steady_clock::now() + period;
    while (keepRunning()) {
        if (wantWord) {
            std::string word;
            if (takeWord(word)) {
                if (word == "q") {
                    gKeepRunning = false;
                }
                return;
            }
            if (gInputEnded) {
                // The end of input means nobody can type "q" any more.
                gKeepRunning = false;
                return;
            }
        }
        int timeoutMs = -1;
        if (!wantWord) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            timeoutMs = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{gWakeFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int count = wantWord ? 2 : 1;
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            drainWakeFd();
        }
        if (wantWord && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[256];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
            if (n > 0) {
                gPendingInput.append(chunk, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                gInputEnded = true;
            }
        }
    }
}

}  // namespace Kelvane::service
