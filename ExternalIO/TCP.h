#pragma once
// The RTA module's TCP socket layer: one listening socket and at most one accepted client
// connection; or, in client mode, one connection made to a server, kept in the same slot.
//
// Errors are returned as positive errno values (0 = success), as the system reports them to
// the bus. The client connection is shared (SharedSocket): the receive thread reads it, the main
// thread sends on it and either may close it. Thread safety: every member function may be called
// from either thread; the listening socket belongs to whoever runs ServerListen until
// ResetServerSocket.

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ExternalIO/SharedSocket.h"

class TCP {
  public:
    static constexpr size_t mRxBufferSize = 1500;

    TCP() = default;
    TCP(const TCP&) = delete;
    TCP& operator=(const TCP&) = delete;

    // Creates, binds (INADDR_ANY, mPort, SO_REUSEPORT) and listens (backlog 3). 0 or errno; a
    // socket whose set-up failed part-way is closed.
    int ServerListen();
    // Accepts one connection into the client slot. 0 or errno.
    int ServerAccept();
    // Client mode: connects to address:port and keeps the connection in the client slot, where
    // Read, Send and ResetClientConnectionSocket use it. 0 or errno (EINVAL for an address that
    // is no dotted IPv4 address).
    int ClientConnect(const std::string& address, uint16_t port);
    // One receive of at most min(size, 1500) bytes from the client: bytes read, 0 when the peer
    // closed, -1 on error (or with no client).
    ssize_t Read(uint8_t* buffer, size_t size);
    // One send to the client without raising SIGPIPE: bytes sent or -1.
    ssize_t Send(const uint8_t* buffer, uint16_t size);
    // Shuts the client connection down both ways and releases it. 0 or the shutdown's errno.
    int ResetClientConnectionSocket();
    // Closes the listening socket. 0 or errno.
    int ResetServerSocket();

    void SetPort(uint16_t port) { mPort = port; }
    uint16_t GetPort() const { return mPort; }
    uint8_t* GetRxData() { return mpRxBuffer; }
    void ClearRxBuffer();
    // The client's descriptor, 0 when there is none.
    int GetClientConnectionSocket() const;
    bool GetIsConnectionActive() const { return GetClientConnectionSocket() > 0; }
    int GetServerSocket() const { return server_fd.get(); }
    // The lost-packet count of the client connection; false when it cannot be read.
    bool GetLostPackets(uint32_t& lost) const;
    // Runs `query` on the client's descriptor (-1 when there is none) while holding it open.
    template <typename Query>
    auto WithClientSocket(Query query) const {
        std::shared_ptr<Kelvane::UniqueFd> client = mClient.get();
        return query(client ? client->get() : -1);
    }

  protected:
    std::string mServerIPAddress;  // client mode only
    uint8_t mpRxBuffer[mRxBufferSize] = {};
    sockaddr_in address{};
    Kelvane::UniqueFd server_fd;
    uint16_t mPort = 0;

  private:
    SharedSocket mClient;
};
