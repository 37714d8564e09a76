/*
 * A receive thread is started and stopped with the help of atomic flags and an eventfd.
 * PrepareServerRun joins an earlier thread and resets the state, and must come before
 * StartReceiveThread launches the next one. WaitReadable watches the eventfd alongside a socket,
 * so the wake-up written by JoinReceiveThread ends a wait at once.
 */
#include "ExternalIO/TCPInterface.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

TCPInterface::TCPInterface() : mWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCPInterface::~TCPInterface() { ExitServer(); }

bool TCPInterface::GetIsServerRunning() const {
    std::lock_guard<std::mutex> lock(mServerRunningMutex);
    return mServerRunning;
}

void TCPInterface::SetIsServerRunning(bool running) {
    std::lock_guard<std::mutex> lock(mServerRunningMutex);
    mServerRunning = running;
}

int TCPInterface::SetupServer(uint16_t port) {
    PrepareServerRun();
    SetPort(port);
    if (const int result = ServerListen()) {
        return result;
    }
    SetIsServerRunning(true);
    return 0;
}

int TCPInterface::SetupClient(const std::string& address, uint16_t port) {
    SetPort(port);
    mBytesRead.store(0, std::memory_order_release);
    return ClientConnect(address, port);
}

int TCPInterface::ExitClient() { return ResetClientConnectionSocket(); }

int TCPInterface::ExitServer() {
    mRxRunning = false;
    SetIsServerRunning(false);
    // Shut down before the join, so that a receive thread blocked in recv returns instead of
    // holding up the stop. The listening socket is closed after the join, when the joined thread
    // can no longer be using it.
    const int clientResult = ResetClientConnectionSocket();
    JoinReceiveThread();
    const int serverResult = ResetServerSocket();
    return clientResult != 0 ? clientResult : serverResult;
}

void TCPInterface::ResetRead() {
    ClearRxBuffer();
    mBytesRead.store(0, std::memory_order_release);
}

void TCPInterface::PrepareServerRun() {
    JoinReceiveThread();
    uint64_t pending = 0;
    // One read resets the eventfd counter to 0 and the next fails with EAGAIN, ending the loop.
    // This has to follow JoinReceiveThread, which writes a wake-up itself; left pending, it would
    // make WaitReadable return false immediately in the new run.
    while (::read(mWakeFd.get(), &pending, sizeof pending) > 0) {
    }
    mKeepAlive = true;
    mRxRunning = true;
    SetIsServerRunning(false);
    mBytesRead.store(0, std::memory_order_release);
}

void TCPInterface::StartReceiveThread(std::function<void()> body) {
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // thread must have been joined by now.
    mRxThread = std::thread([this, body = std::move(body)] {
        pthread_setname_np(pthread_self(), "RTAModuleRx");
        body();
        mRxRunning = false;
    });
}

bool TCPInterface::WaitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{mWakeFd.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    int ready;
    do {
        ready = ::poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (fds[0].revents & POLLIN) || !mKeepAlive.load()) {
        return false;
    }
    // Hang-ups and errors count as readable too, so that the caller's next call on the socket
    // reports them.
    return count == 2 && fds[1].revents != 0;
}

void TCPInterface::JoinReceiveThread() {
    mKeepAlive = false;
    const uint64_t one = 1;
    // A failed write can only be EAGAIN: the counter is full, a wake-up is pending anyway.
    (void)!::write(mWakeFd.get(), &one, sizeof one);
    // Called from the receive thread itself, the thread ends on its own after this pass and is
    // joined by the next set-up or stop.
    if (mRxThread.joinable() && mRxThread.get_id() != std::this_thread::get_id()) {
        mRxThread.join();
    }
}
