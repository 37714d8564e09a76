/*
 * Serves one module connection at a time and shares the work between two threads. The receive
 * thread accepts, reads a buffer and publishes its byte count, then leaves the buffer alone until
 * that count is back at 0. The owner's thread parses the buffer, updates the records and sends the
 * answer, and each successful send also checks whether the watched interface's address has
 * changed. A changed address or a failed query stops the server, and Setup has to be called again
 * to bring it back. mDataMutex is held for short copies and updates, not across socket calls or
 * Exit, which locks it itself.
 */
#include "ExternalIO/RTAModule/RTAModule.h"

#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ExternalIO/RTAModule/RTAInboundLine.h"
#include "KelvaneErrorLog.h"

namespace {

constexpr int kRxPeriodMs = 10;

int queryInterfaceAddress(int socketFd, const std::string& interfaceName, in_addr_t& address) {
    ifreq request{};
    // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated even when it is cut.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(socketFd, SIOCGIFADDR, &request) != 0) {
        return errno;
    }
    sockaddr_in found{};
    // Copied out rather than cast, since the ioctl fills a generic sockaddr. The address stays in
    // network byte order, which is enough for comparing it.
    std::memcpy(&found, &request.ifr_addr, sizeof found);
    address = found.sin_addr.s_addr;
    return 0;
}

// A line that was merely cut short in its skipped fields carries None: it shows in the status but
// is not logged here.
void logLineError(RTALineError error) {
    switch (error) {
        case RTALineError::WrongHeader:
            KLOG_ERROR("Incoming data from RTA module had invalid header.");
            break;
        case RTALineError::TooFewFields:
        case RTALineError::NoTerminator:
            KLOG_ERROR("Wrong number of bytes in RTA input data.");
            break;
        case RTALineError::LabelTooLong:
            KLOG_ERROR("The part label received from RTA module is too long.");
            break;
        case RTALineError::None:
            break;
    }
}

}  // namespace

RTAModule::RTAModule() : mAddressQuery(queryInterfaceAddress) {}

RTAModule::RTAModule(uint8_t* outDataBuffer, uint16_t outDataBufferSize) : RTAModule() {
    mpOutDataBuffer = outDataBuffer;
    mOutDataBufferSize = outDataBufferSize;
}

// The receive thread uses members of this class, so it has to be stopped here, before they are
// destroyed; the base destructor would be too late.
RTAModule::~RTAModule() { ExitServer(); }

int RTAModule::Setup(uint16_t newPort) {
    // The status is set once the previous receive thread, which also sets it, has been joined.
    const int result = SetupServer(newPort);
    SetStatus(result == 0 ? RTADataStatus::NO_CLIENT_CONNECTION
                          : RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN);
    if (result != 0) {
        return result;
    }
    // Started after the status is stored; otherwise a connection accepted at once could have its
    // NO_ERROR overwritten by NO_CLIENT_CONNECTION.
    StartReceiveThread([this] { RxDataThread(); });
    return 0;
}

// Must not be called with mDataMutex held, because SetStatus locks it. When the stop fails the
// status stays as it was.
int RTAModule::Exit() {
    const int result = ExitServer();
    if (result == 0) {
        SetStatus(RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN);
    }
    return result;
}

RTAData RTAModule::GetRTAData() {
    // Only the copy says "no connection": storing it would race the receive thread, which may
    // accept and report the connection between the check and the lock, and the stale status
    // would then stand over a live connection.
    const bool connected = GetIsConnectionActive();
    std::lock_guard<std::mutex> lock(mDataMutex);
    RTAData data = rtaData;
    if (!connected) {
        data.status = RTADataStatus::NO_CLIENT_CONNECTION;
    }
    return data;
}

void RTAModule::RxDataThread() {
    while (IsKeepAlive()) {
        // A count other than 0 means the last line is still waiting in mpRxBuffer; reading now
        // would overwrite it under the main thread.
        if (GetBytesRead() != 0) {
            WaitReadable(-1, kRxPeriodMs);
            continue;
        }
        if (!GetIsConnectionActive()) {
            // A wait that ends without a client goes back to the loop condition, so that a stop
            // request can end the thread.
            if (!WaitReadable(GetServerSocket(), -1)) {
                continue;
            }
            const int acceptError = ServerAccept();
            if (acceptError) {
                KLOG_ERROR("Server - accepting of connection failed. errno = {}", acceptError);
            }
            // With no connection to ask on (a failed accept) the query fails too, and the
            // server is restarted by the main loop.
            in_addr_t current = 0;
            const int queryError = QueryWatchedAddress(current);
            if (!queryError) {
                std::lock_guard<std::mutex> lock(mDataMutex);
                previousIpAddress = current;
            }
            // The address is recorded before the connection is reported: a change that follows
            // the report must be measured against it.
            if (!acceptError) {
                SetStatus(RTADataStatus::NO_ERROR);
            }
            if (queryError) {
                std::printf("errno ioctl: %d - %s\n", queryError, std::strerror(queryError));
                std::fflush(stdout);
                KLOG_ERROR("errno ioctl: {} - {}", queryError, std::strerror(queryError));
                Exit();
                continue;
            }
        }
        // The connection may have been released since the check above, which shows as a negative
        // descriptor. The round then ends with the pause below and the state is looked at afresh.
        const bool readable = WithClientSocket([this](int fd) { return fd >= 0 && WaitReadable(fd, -1); });
        if (readable) {
            const ssize_t count = Read(mpRxBuffer, mRxBufferSize);
            // A result of 0 or less ends this connection. While the server is being stopped the
            // socket is left to the stopping side.
            if (count > 0) {
                PublishBytesRead(count);
            } else if (GetIsServerRunning()) {
                ResetClientConnectionSocket();
            }
        }
        WaitReadable(-1, kRxPeriodMs);
    }
}

bool RTAModule::DeserializeAndConvertData(const uint8_t* buffer, uint16_t count) {
    const RTAInboundLine line = parseRTAInboundLine(buffer, count);
    logLineError(line.error);
    for (size_t i = 0; i < line.label.size(); ++i) {
        std::printf("%zu=%c\n", i, line.label[i]);
    }
    std::fflush(stdout);

    // The answer is copied under the lock and sent after it is released: Send locks the same
    // mutex, which is not recursive.
    GenericOutBoundStruct_t answer;
    {
        std::lock_guard<std::mutex> lock(mDataMutex);
        // Stored for refused lines too. For a line that is taken, a successful Send later replaces
        // it with NO_ERROR.
        rtaData.status = line.status;
        const uint8_t previousJobID = rtaData.input.JobID;
        // Fields are kept even when the label is refused; the module then gets no answer, but the
        // new values stand in the record.
        if (line.fieldsRead) {
            applyRTAInboundFields(line.fields, rtaData.input);
        }
        if (line.labelRead) {
            rtaData.input.SetPartLabel(line.label);
        }
        // A new job, say JobID going from 4 to 7, clears the active part group before the copy is
        // made, so this very answer already carries 0.
        if (rtaData.input.JobID != previousJobID) {
            rtaData.output.ActivePartGroup = 0;
        }
        answer = rtaData.output;
    }
    if (!line.taken()) {
        return false;
    }
    return Send(answer) >= 0;
}

int RTAModule::Send(const GenericOutBoundStruct_t& record) {
    uint32_t lost = 0;
    // Losses found before sending give -1 without writing anything and without raising
    // numberOfFailedSends.
    GetLostPackets(lost);
    if (lost != 0) {
        SetStatus(RTADataStatus::NO_CLIENT_CONNECTION);
        return -1;
    }
    const std::string line = record.SerializeToString("", std::string(1, DATA_DELIMITER), FOOTER);
    // The qualified name picks the raw byte send instead of this overload. The length is passed as
    // 16 bits, so a line must stay below 65536 bytes.
    const ssize_t sent =
        TCP::Send(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint16_t>(line.size()));
    // Asked again because a loss can show up during the send; it counts as a failure even if every
    // byte was accepted.
    GetLostPackets(lost);
    if (sent < static_cast<ssize_t>(line.size()) || lost != 0) {
        std::lock_guard<std::mutex> lock(mDataMutex);
        rtaData.status = RTADataStatus::NO_CLIENT_CONNECTION;
        // The counter stays at 255 instead of wrapping to 0, which would look like no failures.
        if (numberOfFailedSends < UINT8_MAX) {
            ++numberOfFailedSends;
        }
        return static_cast<int>(sent);
    }
    // An error is logged but does not change the result, as the line has already gone out.
    if (const int error = HandleIPAddressChanges()) {
        KLOG_ERROR("Failed to handle IP address changes. errno {} - {}", error, std::strerror(error));
    }
    // The address check may just have stopped the server. Storing NO_ERROR then would hide the
    // status that Exit set.
    if (GetIsServerRunning()) {
        std::lock_guard<std::mutex> lock(mDataMutex);
        rtaData.output.CopyFrom(record);
        numberOfFailedSends = 0;
        rtaData.status = RTADataStatus::NO_ERROR;
    }
    return static_cast<int>(sent);
}

int RTAModule::HandleIPAddressChanges() {
    in_addr_t current = 0;
    if (const int error = QueryWatchedAddress(current)) {
        return error;
    }
    bool hadAddress;
    {
        std::lock_guard<std::mutex> lock(mDataMutex);
        if (current == previousIpAddress) {
            numberOfFailedSends = 0;
            rtaData.status = RTADataStatus::NO_ERROR;
            return 0;
        }
        // Remembered in a local because Exit below needs the mutex released. A first address, with
        // 0 stored before, is recorded without stopping anything.
        hadAddress = previousIpAddress != 0;
    }
    // The server listens on every address, but the module was given the old one: stop, and
    // let the main loop set the server up again.
    if (hadAddress) {
        Exit();
    }
    // The new address is stored after the stop, so the next check compares against it and does not
    // stop the server a second time for the same change.
    std::lock_guard<std::mutex> lock(mDataMutex);
    previousIpAddress = current;
    return 0;
}

uint8_t RTAModule::GetNumberOfFailedSends() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return numberOfFailedSends;
}

// Takes mDataMutex itself, so callers must not hold it.
void RTAModule::SetStatus(RTADataStatus status) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    rtaData.status = status;
}

int RTAModule::QueryWatchedAddress(in_addr_t& address) const {
    return WithClientSocket([&](int fd) { return mAddressQuery(fd, mWatchedInterface, address); });
}

GenericInBoundStruct_t RTAModule::GetGenericInBoundDataStruct() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return rtaData.input;
}

GenericOutBoundStruct_t RTAModule::GetGenericOutBoundDataStruct() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return rtaData.output;
}

// Sends nothing: the record goes out with the answer to the next line taken.
void RTAModule::SetGenericOutBoundDataStruct(const GenericOutBoundStruct_t& record) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    rtaData.output.CopyFrom(record);
}

void RTAModule::PrintDeserializedData(const uint8_t* bytes, size_t count) {
    std::printf("Deserialized Data=====================================\n");
    for (size_t i = 0; i < count; ++i) {
        std::printf("%zu=%u\n", i, static_cast<unsigned>(bytes[i]));
    }
    std::printf("%s\n", std::string(54, '=').c_str());
    std::fflush(stdout);
}
