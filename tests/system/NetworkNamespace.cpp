/*
 * Gives a test network namespaces of its own and joins two of them with a veth pair. An open
 * descriptor holds each namespace, and work enters it on a short-lived thread that is joined
 * before the call returns, so the caller's thread never changes network. ip() runs the
 * command-line tool that way, and linkVethPair() is a fixed series of such runs. A failure comes
 * back as text naming the step.
 */
#include "NetworkNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace Kelvane::test {

namespace {

std::string reason(const char* step, int error) { return std::string(step) + ": " + std::strerror(error); }

// The calling thread's own namespace: /proc/self/ns/net names the main thread's.
std::string threadNamespacePath() {
    return "/proc/self/task/" + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "/ns/net";
}

}  // namespace

std::unique_ptr<NetworkNamespace> NetworkNamespace::make(std::string* why) {
    int fd = -1;
    std::string failed;
    // On a thread of its own, so the test's other threads keep the host's network.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failed = reason("unshare(CLONE_NEWNET)", errno);
            return;
        }
        // The descriptor keeps the namespace alive after this thread, the only one in it, has
        // ended. It must be opened from here, as the path names the calling thread.
        fd = ::open(threadNamespacePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            failed = reason(("open " + threadNamespacePath()).c_str(), errno);
        }
    }).join();
    if (fd < 0) {
        if (why != nullptr) {
            *why = failed;
        }
        return nullptr;
    }
    return std::unique_ptr<NetworkNamespace>(new NetworkNamespace(fd));
}

NetworkNamespace::~NetworkNamespace() { ::close(mFd); }

std::string NetworkNamespace::path() const {
    // Spelled with this process's number because `ip` opens it from another process, where
    // /proc/self would mean `ip` itself. The result looks like /proc/4321/fd/7 and holds only
    // while this object lives.
    return "/proc/" + std::to_string(static_cast<long>(::getpid())) + "/fd/" + std::to_string(mFd);
}

bool NetworkNamespace::inside(const std::function<void()>& fn, std::string* why) {
    std::string failed;
    // setns() moves just the calling thread, and what `fn` starts inherits the namespace. The join
    // lets `fn` use the caller's locals by reference. An exception must not leave `fn`, since on a
    // std::thread it would end the program.
    std::thread([&] {
        if (::setns(mFd, CLONE_NEWNET) != 0) {
            failed = reason("setns", errno);
            return;
        }
        fn();
    }).join();
    if (!failed.empty() && why != nullptr) {
        *why = failed;
    }
    // True says only that the namespace was entered and `fn` ran, not that `fn` succeeded.
    return failed.empty();
}

bool NetworkNamespace::ip(const std::vector<std::string>& args, std::string* output,
                          std::chrono::milliseconds timeout) {
    output->clear();
    std::vector<std::string> words{"ip"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        // These pointers lead into `words`, which must not change until the spawn is done.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Stays -1 on every early return below, so a failed pipe, a failed spawn and a timeout all
    // make ip() return false.
    int status = -1;
    const bool entered = inside(
        [&] {
            int out[2];
            // Both ends close on exec, but the copies made by dup2 do not, so the child holds the
            // pipe only as its standard output and error.
            if (::pipe2(out, O_CLOEXEC) != 0) {
                *output = reason("pipe", errno);
                return;
            }
            // Spawned from the thread inside, so it lives there; nothing of the test runs in the
            // child before its exec. Not every PATH names the administrator's directories.
            posix_spawn_file_actions_t files;
            ::posix_spawn_file_actions_init(&files);
            ::posix_spawn_file_actions_adddup2(&files, out[1], 1);
            ::posix_spawn_file_actions_adddup2(&files, out[1], 2);
            pid_t pid = -1;
            int failed = ENOENT;
            for (const char* program : {"ip", "/usr/sbin/ip", "/sbin/ip"}) {
                // Only "not found" moves on to the next place; any other error would be hidden by
                // trying further.
                failed = ::posix_spawnp(&pid, program, &files, nullptr, argv.data(), environ);
                if (failed != ENOENT) {
                    break;
                }
            }
            ::posix_spawn_file_actions_destroy(&files);
            ::close(out[1]);
            if (failed != 0) {
                *output = failed == ENOENT ? "(no ip tool found)" : reason("posix_spawn ip", failed);
                ::close(out[0]);
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd readable{out[0], POLLIN, 0};
                // A timeout or poll error ends the reading, as does end of file, which can come
                // only because the parent's write end is closed above. The wait for the exit
                // shares this deadline, so the two together keep to `timeout`.
                if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                    break;
                }
                char buffer[512];
                const ssize_t got = ::read(out[0], buffer, sizeof(buffer));
                if (got <= 0) {
                    break;
                }
                output->append(buffer, static_cast<size_t>(got));
            }
            ::close(out[0]);
            int raw = 0;
            // `ip` may have closed its output and still be running, so its exit is polled every 10
            // ms. Past the deadline it is killed and then reaped, which leaves no zombie.
            while (::waitpid(pid, &raw, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &raw, 0);
                    output->append("(ip did not end in time)");
                    return;
                }
                struct timespec pause{0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            // A death by signal is reported as a shell does it: signal 9 gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        },
        output);
    return entered && status == 0;
}

bool linkVethPair(const VethEnd& a, const VethEnd& b, std::string* why) {
    // Made inside `a` with its peer end moved straight into `b`: the pair never exists in the
    // host's namespace.
    const std::vector<std::pair<NetworkNamespace*, std::vector<std::string>>> steps = {
        {a.space, {"link", "add", a.name, "type", "veth", "peer", "name", b.name, "netns", b.space->path()}},
        {a.space, {"address", "add", a.address, "broadcast", "+", "dev", a.name}},
        {b.space, {"address", "add", b.address, "broadcast", "+", "dev", b.name}},
        {a.space, {"link", "set", a.name, "up"}},
        {b.space, {"link", "set", b.name, "up"}},
    };
    for (const auto& [space, args] : steps) {
        std::string output;
        // Stops at the first failure without undoing earlier steps; the interfaces go when their
        // namespaces do.
        if (!space->ip(args, &output)) {
            std::string command = "ip";
            for (const auto& word : args) {
                command += " " + word;
            }
            *why = command + ": " + output;
            return false;
        }
    }
    return true;
}

}  // namespace Kelvane::test
