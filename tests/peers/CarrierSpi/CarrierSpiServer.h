#pragma once
// Serves a simulated carrier (any SpiGpioPort) on a Unix stream socket, one client at a time,
// in the request/reply form SocketSpiGpioPort speaks (see its header); the server decodes it on
// its own. The socket file is created at construction and removed at destruction.
//
// One thread, started by the constructor and joined by the destructor, which wakes it through
// a pipe.

#include <string>
#include <thread>

#include "SpiGpioPort.h"

namespace Kelvane::test {

class CarrierSpiServer {
  public:
    static constexpr uint32_t kMaxTransfer = 65536;
    static constexpr uint32_t kMaxLineWaitMs = 1000;  // a longer wait would hold the server's stop

    CarrierSpiServer(SpiGpioPort& carrier, std::string socketPath);
    ~CarrierSpiServer();
    CarrierSpiServer(const CarrierSpiServer&) = delete;
    CarrierSpiServer& operator=(const CarrierSpiServer&) = delete;

    // False when the socket could not be set up.
    bool listening() const { return mListenFd >= 0; }

  private:
    void run();
    // Serves one client until it leaves or the server stops.
    void serve(int client);
    // Answers one request; false when the client is gone or broke the form.
    bool answer(int client);

    SpiGpioPort& mCarrier;
    std::string mSocketPath;
    int mListenFd = -1;
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

}  // namespace Kelvane::test
