#pragma once
// The RTA gateway module's server: it accepts the module's connection, receives one line at a
// time for the main thread, parses it into the inbound record and answers with the outbound one.
//
// Threads: the owner's (main) thread calls everything public; the receive thread (started by
// Setup, joined by Exit and the destructor) accepts, reads and hands lines over (TCPInterface).
// rtaData, numberOfFailedSends and previousIpAddress are shared between the two and guarded by
// mDataMutex; GetRTAData() therefore hands out a copy.
//
// Errors are positive errno values, 0 for success.

#include <cjson/cJSON.h>
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Common/RTAData/RTAData.h"
#include "ExternalIO/TCPInterface.h"

class RTAModule : public TCPInterface {
  public:
    static constexpr uint16_t DEFAULT_PORT = 9897;
    static constexpr char FOOTER[] = "\r\n";
    static constexpr char DATA_DELIMITER = ',';
    static constexpr const char* PORT_JSON_KEY = "port";
    static constexpr const char* kSettingsDirectory = "/run/media/mmcblk1p1/ExternalIO/";
    static constexpr const char* kSettingsFileName = "RTASettings.json";
    // The interface whose address change restarts the server; tests watch loopback.
#ifdef KELVANE_TEST_HOOKS
    static constexpr const char* kDefaultWatchedInterface = "lo";
#else
    static constexpr const char* kDefaultWatchedInterface = "eth1";
#endif

    // Reads the IPv4 address of an interface, asking on the given socket: 0 or errno.
    using AddressQuery =
        std::function<int(int socketFd, const std::string& interfaceName, in_addr_t& address)>;

    uint16_t port = DEFAULT_PORT;

    RTAModule();
    // With an output buffer of the owner's (kept, not owned, and not used by the module itself).
    RTAModule(uint8_t* outDataBuffer, uint16_t outDataBufferSize);
    ~RTAModule();

    // Listens on `newPort` and starts the receive thread: 0 or errno (nothing listens then).
    int Setup(uint16_t newPort);
    // Stops the server; on success the status becomes RTA_MODULE_INTERFACE_SERVER_IS_DOWN.
    int Exit();
    // The current records; with no client connected the status is first set to
    // NO_CLIENT_CONNECTION.
    RTAData GetRTAData();
    // Parses one received line into the inbound record and answers the module at once. True when
    // the line was taken and the answer went out.
    bool DeserializeAndConvertData(const uint8_t* buffer, uint16_t count);
    // Sends the outbound line for `record`; on success the record becomes the current outbound
    // one. The send's result (bytes or -1); -1 without sending when packets were lost.
    int Send(const GenericOutBoundStruct_t& record);
    // The raw send of TCP: bytes sent or -1.
    using TCP::Send;
    // Compares the watched interface's address with the last one; a change stops the server.
    int HandleIPAddressChanges();

    // The listening port from RTASettings.json: false, port unchanged, when the file is missing,
    // unreadable or its "port" is not a decimal string.
    bool LoadSettingsFromFile();
    // Writes {"port": "<port>"}, creating the directory when missing.
    bool SaveSettingsToFile();
    bool ReadFromJSON(cJSON* object);
    bool WriteToJSON(cJSON* object) const;

    uint8_t GetNumberOfFailedSends() const;
    uint8_t* GetOutDataBuffer() const { return mpOutDataBuffer; }
    uint16_t GetOutDataBufferSize() const { return mOutDataBufferSize; }
    // Copies of the current records; the setter makes `record` the current outbound one.
    GenericInBoundStruct_t GetGenericInBoundDataStruct() const;
    GenericOutBoundStruct_t GetGenericOutBoundDataStruct() const;
    void SetGenericOutBoundDataStruct(const GenericOutBoundStruct_t& record);

    // The bytes on standard output, one line each ("<index>=<value>"), between two rules.
    static void PrintDeserializedData(const uint8_t* bytes, size_t count);

    // Seams for tests: the interface to watch and how its address is read.
    void SetWatchedInterface(const std::string& name) { mWatchedInterface = name; }
    void SetAddressQuery(AddressQuery query) { mAddressQuery = std::move(query); }

  private:
    void RxDataThread();
    void SetStatus(RTADataStatus status);
    int QueryWatchedAddress(in_addr_t& address) const;

    mutable std::mutex mDataMutex;  // guards rtaData, numberOfFailedSends, previousIpAddress
    RTAData rtaData;
    uint8_t numberOfFailedSends = 0;
    in_addr_t previousIpAddress = 0;  // 0 = none yet

    uint8_t* mpOutDataBuffer = nullptr;
    uint16_t mOutDataBufferSize = 0;
    std::string mWatchedInterface = kDefaultWatchedInterface;
    AddressQuery mAddressQuery;
};
