/*
 * Runs a Modbus/TCP server on a background thread that waits in select on a wake pipe and one
 * socket: the listener while no client is connected, otherwise the client. The constructor needs
 * the pipe and listener ready before it starts the thread, and the destructor ends the thread
 * before releasing what it uses. Callers reach the loop through state under mMutex, and a byte on
 * the pipe wakes it from select.
 */
#include "ModbusServerPeer.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LoopbackSocket.h"

namespace Kelvane::test {

ModbusServerPeer::ModbusServerPeer() {
    // Six coils from address 16, twelve discrete inputs from address 0, and no registers.
    mMapping = modbus_mapping_new_start_address(16, 6, 0, 12, 0, 0, 0, 0);
    mContext = modbus_new_tcp("127.0.0.1", 0);
    // A failure here or in the listen leaves mListenFd at -1 and starts no thread, so listening()
    // is false.
    if (mMapping == nullptr || mContext == nullptr || ::pipe(mWake) != 0) return;
    mListenFd = modbus_tcp_listen(mContext, 1);
    if (mListenFd < 0) return;
    mPort = boundPort(mListenFd);
    mThread = std::thread([this] { run(); });
}

ModbusServerPeer::~ModbusServerPeer() {
    if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
    // Joined before the closes and frees below, because the loop uses all of them until it
    // returns.
    if (mThread.joinable()) mThread.join();
    if (mListenFd >= 0) ::close(mListenFd);
    for (int fd : mWake) {
        if (fd >= 0) ::close(fd);
    }
    if (mContext) modbus_free(mContext);
    if (mMapping) modbus_mapping_free(mMapping);
}

void ModbusServerPeer::setDiscreteInput(int index, bool on) {
    std::lock_guard<std::mutex> lock(mMutex);
    mMapping->tab_input_bits[index] = on ? 1 : 0;
}

bool ModbusServerPeer::coil(int address) const {
    std::lock_guard<std::mutex> lock(mMutex);
    // tab_bits counts from the mapping's start address: coil 18 is element 2.
    return mMapping->tab_bits[address - 16] != 0;
}

std::vector<ModbusServerPeer::Request> ModbusServerPeer::requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

int ModbusServerPeer::connectionsAccepted() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAccepted;
}

void ModbusServerPeer::dropClient() {
    std::lock_guard<std::mutex> lock(mMutex);
    mDrop = true;
    (void)!::write(mWake[1], "d", 1);
}

void ModbusServerPeer::endStreamAfterNextReply() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEndAfterReply = true;
}

int ModbusServerPeer::streamsEnded() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEnded;
}

void ModbusServerPeer::run() {
    int client = -1;
    bool ended = false;  // this side of the client connection is shut down
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(mWake[0], &readable);
        const int watched = client >= 0 ? client : mListenFd;
        FD_SET(watched, &readable);
        if (::select(std::max(watched, mWake[0]) + 1, &readable, nullptr, nullptr, nullptr) < 0) continue;
        if (FD_ISSET(mWake[0], &readable)) {
            char reason = 0;
            (void)!::read(mWake[0], &reason, 1);
            if (reason == 'x') break;
            std::lock_guard<std::mutex> lock(mMutex);
            // Without a client the request is only cleared, so it cannot hit a later connection.
            if (mDrop && client >= 0) {
                ::close(client);
                client = -1;
                ended = false;
            }
            mDrop = false;
            continue;
        }
        if (client < 0) {
            int listenFd = mListenFd;
            client = modbus_tcp_accept(mContext, &listenFd);
            std::lock_guard<std::mutex> lock(mMutex);
            ++mAccepted;
            continue;
        }
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        modbus_set_socket(mContext, client);
        const int length = modbus_receive(mContext, query);
        // After the shutdown the loop keeps reading to notice the client's close, but neither
        // records nor answers what arrives.
        if (length > 0 && !ended) {
            std::lock_guard<std::mutex> lock(mMutex);
            // The function code follows the seven-byte MBAP header. Recording and replying under
            // one lock means that a client holding its reply finds the request in requests().
            mRequests.push_back({length, query[7]});
            modbus_reply(mContext, query, length, mMapping);
            if (mEndAfterReply) {
                mEndAfterReply = false;
                ::shutdown(client, SHUT_WR);
                ended = true;
                ++mEnded;
            }
        } else if (length < 0) {
            ::close(client);
            client = -1;
            ended = false;
        }
    }
    if (client >= 0) ::close(client);
}

}  // namespace Kelvane::test
