/*
 * Routes the four public functions through one process-wide set of replaceable calls. Each copies
 * the set under a mutex, releases the lock and then invokes its member of the copy, so a long
 * command holds up no other caller and a replacement made meanwhile does not disturb it. The
 * recorder turns each call into a log line, and those lines pass through a second mutex of their
 * own.
 */
#include "SystemCalls.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SystemPaths.h"

namespace Kelvane {
namespace {

std::mutex gCallsMutex;  // guards current()

SystemCalls defaultCalls() {
#ifdef KELVANE_TEST_HOOKS
    return recordingSystemCalls("");
#else
    return realSystemCalls();
#endif
}

// Callers hold gCallsMutex, as the reference leads to the shared set itself. The set is built at
// the first use.
SystemCalls& current() {
    static SystemCalls calls = defaultCalls();
    return calls;
}

SystemCalls snapshot() {
    std::lock_guard<std::mutex> lock(gCallsMutex);
    return current();
}

void appendLine(const std::string& logPath, const std::string& line) {
    static std::mutex fileMutex;  // keeps lines from several threads whole
    std::lock_guard<std::mutex> lock(fileMutex);
    std::string path = logPath;
    // The default path is worked out for each line, so a root moved after the recorder was built
    // still takes effect. Only this default directory is created; if fopen fails, the line is
    // dropped.
    if (path.empty()) {
        makeDirectories(systemPath(kKelvaneDir));
        path = systemPath("/Kelvane/system_calls.log");
    }
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

}  // namespace

SystemCalls realSystemCalls() {
    SystemCalls calls;
    calls.setClock = [](const struct timespec& time) {
        return ::clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : -errno;
    };
    calls.runCommand = [](const std::string& command) { return std::system(command.c_str()); };
    calls.runCommandOutput = [](const std::string& command, std::string& output) {
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        std::array<char, 512> chunk;
        size_t n;
        // Appending by count keeps zero bytes in the output. The pipe is drained before pclose(),
        // which waits for the command to end.
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            output.append(chunk.data(), n);
        }
        return ::pclose(pipe);
    };
    calls.sync = [] { ::sync(); };
    return calls;
}

SystemCalls recordingSystemCalls(const std::string& logPath) {
    SystemCalls calls;
    calls.setClock = [logPath](const struct timespec& time) {
        char line[64];
        // Nanoseconds are padded to nine digits: 5 s and 1000 ns give "clock 5.000001000".
        std::snprintf(line, sizeof line, "clock %" PRId64 ".%09ld", static_cast<int64_t>(time.tv_sec),
                      static_cast<long>(time.tv_nsec));
        appendLine(logPath, line);
        return 0;
    };
    calls.runCommand = [logPath](const std::string& command) {
        appendLine(logPath, "command " + command);
        return 0;
    };
    calls.runCommandOutput = [logPath](const std::string& command, std::string& output) {
        output.clear();
        appendLine(logPath, "output " + command);
        return 0;
    };
    calls.sync = [logPath] { appendLine(logPath, "sync"); };
    return calls;
}

void setSystemCalls(const SystemCalls& calls) {
    std::lock_guard<std::mutex> lock(gCallsMutex);
    SystemCalls& target = current();
    // An empty std::function throws when called, so empty members are never copied over working
    // ones.
    if (calls.setClock) target.setClock = calls.setClock;
    if (calls.runCommand) target.runCommand = calls.runCommand;
    if (calls.runCommandOutput) target.runCommandOutput = calls.runCommandOutput;
    if (calls.sync) target.sync = calls.sync;
}

int setSystemClock(const struct timespec& time) { return snapshot().setClock(time); }

int runSystemCommand(const std::string& command) { return snapshot().runCommand(command); }

int runSystemCommandOutput(const std::string& command, std::string& output) {
    return snapshot().runCommandOutput(command, output);
}

void syncFileSystems() { snapshot().sync(); }

}  // namespace Kelvane
