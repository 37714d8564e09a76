#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "SystemPaths.h"
#include "TempDir.h"

namespace Kelvane::test {

bool emulated() { return std::string(KELVANE_TEST_EMULATOR).size() > 0; }

double slowdown() {
    if (!emulated()) {
        return 1;
    }
    const char* measured = std::getenv("KELVANE_EMULATION_FACTOR");
    char* end = nullptr;
    const double factor = measured != nullptr ? std::strtod(measured, &end) : 0;
    return end != measured && factor >= 1 && factor < 1000 ? factor : 10;
}

std::chrono::milliseconds stretched(std::chrono::milliseconds bound) {
    return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(bound.count()) * slowdown()));
}

std::string builtProgram(const std::string& relativePath) {
    const char* peers = std::getenv("KELVANE_PEER_BUILD_DIR");
    if (emulated() && peers != nullptr && peers[0] == '/' && relativePath.rfind("tests/peers/", 0) == 0) {
        return std::string(peers) + "/" + relativePath;
    }
    return std::string(KELVANE_BINARY_DIR) + "/" + relativePath;
}

namespace {

// Only what this build made runs under its emulator; a program of the native build runs as it is.
bool ofThisBuild(const std::string& program) {
    const std::string own = std::string(KELVANE_BINARY_DIR) + "/";
    return program.rfind(own, 0) == 0;
}

}  // namespace

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, std::string outputDir,
                           std::map<std::string, std::string> env)
    : mProgram(std::move(program)), mArgs(std::move(args)), mEnv(std::move(env)) {
    std::string name = mProgram.substr(mProgram.find_last_of('/') + 1);
    mStdoutPath = outputDir + "/" + name + ".stdout";
    mStderrPath = outputDir + "/" + name + ".stderr";
    if (mEnv.find("KELVANE_ROOT") == mEnv.end()) {
        mEnv["KELVANE_ROOT"] = systemRoot();
    }
}

ChildProcess::~ChildProcess() {
    if (mInput >= 0) {
        ::close(mInput);
    }
    if (mPid > 0 && mStatus < 0) {
        ::kill(mPid, SIGKILL);
        int status;
        ::waitpid(mPid, &status, 0);
    }
}

bool ChildProcess::start(const std::string& standardInput, bool keepInputOpen) {
    std::vector<std::string> argv;
    // The emulator comes as one text of space-separated words (program and its options).
    std::string emulator = ofThisBuild(mProgram) ? KELVANE_TEST_EMULATOR : "";
    for (size_t pos = 0; pos < emulator.size();) {
        size_t end = emulator.find(' ', pos);
        if (end == std::string::npos) {
            end = emulator.size();
        }
        if (end > pos) {
            argv.push_back(emulator.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    argv.push_back(mProgram);
    argv.insert(argv.end(), mArgs.begin(), mArgs.end());

    // An input kept open is a socket, not a pipe: a write to a program that is gone fails with
    // EPIPE instead of killing the test with SIGPIPE.
    int typed[2] = {-1, -1};
    std::string inputPath = mStdoutPath + ".stdin";
    if (keepInputOpen ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, typed) != 0
                      : !writeFile(inputPath, standardInput)) {
        return false;
    }
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    // The child starts by posix_spawn: it shares the test's memory only until its exec and runs
    // nothing of ours before it. A fork would copy a sanitized test's huge mappings, and under
    // the thread sanitizer run the runtime's fork handling while the test's other threads work;
    // a child that then takes a lock another thread held at the fork (the allocator's, the
    // environment's) waits for good before its program ever starts. The environment and the
    // files are made whole here.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (mEnv.find(text.substr(0, text.find('='))) == mEnv.end()) {
            environment.push_back(text);
        }
    }
    for (const auto& [key, value] : mEnv) {
        environment.push_back(key + "=" + value);
    }
    std::vector<char*> cenv;
    for (auto& e : environment) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    const int in = keepInputOpen ? typed[0] : ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(mStdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(mStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto closeFiles = [&] {
        for (int fd : {in, out, err}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if (in < 0 || out < 0 || err < 0) {
        closeFiles();
        if (typed[1] >= 0) {
            ::close(typed[1]);
        }
        return false;
    }

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawnattr_init(&attributes);
    // The copies on 0, 1 and 2 stay open across the exec; the originals close with it. The child
    // leads a process group of its own: a signal to the test's group (a terminal's Ctrl-C) is the
    // test's to pass on.
    ::posix_spawn_file_actions_adddup2(&files, in, 0);
    ::posix_spawn_file_actions_adddup2(&files, out, 1);
    ::posix_spawn_file_actions_adddup2(&files, err, 2);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = ::posix_spawn(&mPid, cargv[0], &files, &attributes, cargv.data(), cenv.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&files);
    closeFiles();
    if (failed != 0) {
        mPid = -1;
        if (typed[1] >= 0) {
            ::close(typed[1]);
        }
        return false;
    }
    if (keepInputOpen) {
        mInput = typed[1];
        return standardInput.empty() || writeInput(standardInput);
    }
    return true;
}

bool ChildProcess::writeInput(const std::string& text) {
    size_t written = 0;
    // A program that stops reading fills the socket: bounded, not blocked for good.
    for (int tries = 0; mInput >= 0 && written < text.size() && tries < 1000; ++tries) {
        struct pollfd room = {mInput, POLLOUT, 0};
        if (::poll(&room, 1, 10000) != 1) {
            return false;
        }
        const ssize_t sent = ::send(mInput, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        written += sent > 0 ? static_cast<size_t>(sent) : 0;
    }
    return mInput >= 0 && written == text.size();
}

bool ChildProcess::running() {
    if (mPid <= 0 || mStatus >= 0) {
        return false;
    }
    int status;
    pid_t r = ::waitpid(mPid, &status, WNOHANG);
    if (r == mPid) {
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

void ChildProcess::signal(int sig) {
    if (mPid > 0 && mStatus < 0) {
        ::kill(mPid, sig);
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return !running(); }, timeout) && mStatus >= 0;
}

std::string ChildProcess::stdoutText() const { return readFile(mStdoutPath); }

std::string ChildProcess::stderrText() const { return readFile(mStderrPath); }

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout, bool inStderr) const {
    return waitUntil(
        [&] { return (inStderr ? stderrText() : stdoutText()).find(text) != std::string::npos; }, timeout);
}

}  // namespace Kelvane::test
