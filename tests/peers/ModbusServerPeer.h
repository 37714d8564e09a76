#pragma once
// A standard Modbus/TCP server (Debian's libmodbus) on 127.0.0.1 with the ADAM module's map:
// coils 16..21 and discrete inputs 0..11. It serves one client at a time on its own thread and
// records the length and function code of every request it took.

#include <modbus/modbus.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Kelvane::test {

class ModbusServerPeer {
  public:
    struct Request {
        int length;        // the whole frame, header included
        int functionCode;  // 0 for the zero bytes an 80-byte block would carry
    };

    ModbusServerPeer();  // listens at once; port() tells where
    ~ModbusServerPeer();
    ModbusServerPeer(const ModbusServerPeer&) = delete;
    ModbusServerPeer& operator=(const ModbusServerPeer&) = delete;

    uint16_t port() const { return mPort; }
    bool listening() const { return mListenFd >= 0; }
    void setDiscreteInput(int index, bool on);
    bool coil(int address) const;  // 16..21
    std::vector<Request> requests() const;
    int connectionsAccepted() const;
    // Drops the current client connection (the server keeps listening).
    void dropClient();
    // Ends its side of the client connection right after the next reply (a FIN, as a module that
    // closes normally sends) and answers nothing more on it; the connection is dropped once the
    // client closes its side, and the server keeps listening.
    void endStreamAfterNextReply();
    // How many times it has ended its side of a connection so.
    int streamsEnded() const;

  private:
    void run();

    modbus_t* mContext = nullptr;
    modbus_mapping_t* mMapping = nullptr;
    int mListenFd = -1;
    int mWake[2] = {-1, -1};
    uint16_t mPort = 0;
    // Guards mMapping's bits, mRequests, mAccepted, mDrop, mEndAfterReply and mEnded.
    mutable std::mutex mMutex;
    std::vector<Request> mRequests;
    int mAccepted = 0;
    bool mDrop = false;
    bool mEndAfterReply = false;
    int mEnded = 0;
    std::thread mThread;
};

}  // namespace Kelvane::test
