#pragma once
// The server half of the RTA module's TCP layer: the running flag, the receive thread's life
// and the hand-over of one received line to the main thread.
//
// Hand-over: the receive thread fills the receive buffer and then publishes its byte count in
// mBytesRead (release); it does not read again until the main thread, having parsed and cleared
// the buffer, sets the count back to 0 with ResetRead() (release). The count is the only signal.
//
// The receive thread is owned here: StartReceiveThread() starts it, ExitServer() wakes it through
// an eventfd it always polls and joins it. ExitServer() may also be called from the receive thread
// itself; it then only closes the sockets and the thread is joined by the next set-up or stop.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ExternalIO/TCP.h"

class TCPInterface : public TCP {
  public:
    TCPInterface();
    ~TCPInterface();

    bool GetIsServerRunning() const;
    void SetIsServerRunning(bool running);

    // The server set-up without a receive thread: a new run prepared (flags set, count 0), then
    // listening on `port`; running once it listens. 0 or errno.
    int SetupServer(uint16_t port);
    // Stops the receive thread, closes the client connection and the listening socket.
    // 0, or the errno of the first close that failed.
    int ExitServer();
    // Client mode: connects to address:port (ClientConnect), the count cleared. 0 or errno.
    int SetupClient(const std::string& address, uint16_t port);
    // Closes the client-mode connection: 0 or the shutdown's errno.
    int ExitClient();

    ssize_t GetBytesRead() const { return mBytesRead.load(std::memory_order_acquire); }
    // Frees the receive buffer for the next line: clears it, then releases the count.
    void ResetRead();
    bool IsKeepAlive() const { return mKeepAlive.load(); }
    bool IsRxRunning() const { return mRxRunning.load(); }

  protected:
    // Prepares a new run: flags set, count 0, a stale wake-up drained, a finished thread joined.
    void PrepareServerRun();
    void StartReceiveThread(std::function<void()> body);
    // Hands a received count over to the main thread.
    void PublishBytesRead(ssize_t count) { mBytesRead.store(count, std::memory_order_release); }
    // Waits until `fd` is readable (true), or the time passes or a stop arrives (false).
    // A negative timeout waits for one of the two without limit; fd -1 only waits.
    bool WaitReadable(int fd, int timeoutMs) const;

  private:
    void JoinReceiveThread();

    mutable std::mutex mServerRunningMutex;  // guards mServerRunning
    bool mServerRunning = false;
    std::atomic<ssize_t> mBytesRead{0};
    std::atomic<bool> mKeepAlive{false};
    std::atomic<bool> mRxRunning{false};
    Kelvane::UniqueFd mWakeFd;  // eventfd, written by ExitServer
    std::thread mRxThread;      // touched by the owner's thread only
};
