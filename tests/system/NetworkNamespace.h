#pragma once
// A network namespace private to one test, for programs that must run on a network of their own
// (the machine network's link-local interface, its port and its broadcasts) without touching the
// host's. A thread leaves the test's network with unshare(CLONE_NEWNET) and the namespace is held
// by an open descriptor: it goes once the descriptor is closed and the last program started inside
// has ended, on every exit path of the test, a crash included. Nothing is named under /run/netns.
//
// Programs are started inside by `inside`: the function runs on a thread that entered the
// namespace, and every process that thread starts lives there (a namespace change belongs to the
// thread, not to the process). Links are made and configured from inside with the `ip` tool.
// Needs CAP_SYS_ADMIN; `make` says why it could not.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kelvane::test {

class NetworkNamespace {
public:
    // A fresh namespace with only a loopback interface (down); null with the reason in `why`.
    static std::unique_ptr<NetworkNamespace> make(std::string* why);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // A path that names the namespace to a tool run by this process ("ip link ... netns PATH").
    std::string path() const;
    // Runs `fn` on a thread inside the namespace and waits for it; false (with the reason in
    // `why`, `fn` not run) when the thread could not enter.
    bool inside(const std::function<void()>& fn, std::string* why = nullptr);
    // Runs `ip` with the arguments inside; true when it exited with 0 within the time. Its
    // standard output and error end in `output`.
    bool ip(const std::vector<std::string>& args, std::string* output,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    explicit NetworkNamespace(int fd) : mFd(fd) {}
    int mFd;
};

// One end of a veth pair: its interface name and address with prefix length ("169.254.0.1/16").
struct VethEnd {
    NetworkNamespace* space;
    std::string name;
    std::string address;
};

// A veth pair between two namespaces, each end with its address, the subnet's broadcast address
// and up; false with the failed command and its output in `why`.
bool linkVethPair(const VethEnd& a, const VethEnd& b, std::string* why);

}  // namespace Kelvane::test
