#pragma once
// The ADAM module's Modbus/TCP client: one connection, one worker thread that carries out one
// Modbus exchange at a time when the main thread asks for it, and the settings file with the
// module's address and port.
//
// Threads: the main thread calls everything public; the worker (started by Setup, at most one,
// joined by the next Setup and by the destructor) owns the socket's data traffic. The hand-over:
// - the read and write requests are flags under their own mutexes;
// - adamData, the two reply buffers and hasFreshADAMData move under hasFreshADAMDataMutex: the
//   worker fills them in one step at the end of a cycle, the main thread reads and clears them;
// - isEnabled, keepThreadAlive and isConnectedToServer are atomics.
// Exit() may be called by either thread; it never joins. Stop() (main thread) also waits for the
// worker, so that whatever the worker says comes before the process's last line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Common/ADAMData/ADAMDataStructure.h"
#include "ExternalIO/AdamGateway/ModbusFrames.h"
#include "ExternalIO/TCPClient.h"

class ADAMInterface : public TCPClient {
  public:
    static constexpr uint16_t DEFAULT_MODBUS_PORT = 502;
    static constexpr const char* DEFAULT_IP_ADDRESS = "192.168.1.107";
    static constexpr size_t ADAM_DIGITAL_INPUT_RESPONSE_SIZE = Modbus::kReadInputsReplySize;
    static constexpr size_t ADAM_DIGITAL_OUTPUT_RESPONSE_SIZE = Modbus::kReadCoilsReplySize;
    static constexpr size_t ADAM_DIGITAL_OUTPUT_WRITTEN_RESPONSE_SIZE = Modbus::kWriteCoilsReplySize;
    static constexpr size_t ADAM_REQUEST_SIZE = 80;
    static constexpr size_t INDEX_OF_FIRST_DIGITAL_IO_BYTE = Modbus::kFirstDataByte;
    static constexpr const char* IP_ADDRESS_JSON_KEY = "ipAddress";
    static constexpr const char* MODBUS_PORT_JSON_KEY = "modbusPort";
    static constexpr const char* kSettingsDirectory = "/run/media/mmcblk1p1/ExternalIO/";
    static constexpr const char* kSettingsFileName = "ADAMSettings.json";

    std::atomic<bool> isEnabled{false};
    std::string ipAddress = DEFAULT_IP_ADDRESS;  // main thread only
    uint16_t modbusPort = DEFAULT_MODBUS_PORT;   // main thread only

    ADAMInterface();
    // For tests: `byte` in the data bytes of both reply buffers, converted into the record.
    explicit ADAMInterface(uint8_t byte);
    ~ADAMInterface();

    // Connects and starts the worker: 0 or errno. Refused (0, nothing touched) while connected
    // or while a worker is alive.
    int Setup(const std::string& address, uint16_t port);
    // Closes the connection; the worker leaves at its next check. TCPClient::Exit's result.
    int Exit();
    // Exit(), then waits for the worker to end (a blocking call of its own, bounded by the
    // time-outs, at most). Exit's result.
    int Stop();

    void SendRequestForADAMData() { SetShouldRequestForADAMData(true); }
    void SendDigitalOutputToWriteToADAM(uint8_t byte);
    bool GetShouldRequestForADAMData() const;
    void SetShouldRequestForADAMData(bool value);
    bool GetShouldSendDigitalOutputToADAM() const;
    void SetShouldSendDigitalOutputToADAM(bool value);
    bool GetHasFreshADAMData() const;
    void SetHasFreshADAMData(bool value);
    int GetThreadErrorStatus() const;
    void SetThreadErrorStatus(int value);
    bool GetIsConnectedToServer() const { return isConnectedToServer.load(); }
    bool GetIsSendingRequestForData() const { return GetShouldRequestForADAMData(); }

    // The three numbers of a bus AdamData, from the current record.
    unsigned ConvertDigitalOutputToUint() const;
    unsigned ConvertDigitalInputToUint() const;
    unsigned ConvertADAMDataStatusToUint() const;
    // A copy of the record; clears hasFreshADAMData.
    ADAMData GetADAMData();
    // A copy of the record, taken in one step; the fresh flag stays.
    ADAMData CurrentADAMData() const;
    // Zeroes both reply buffers and clears hasFreshADAMData.
    void ResetBuffers();

    // "ipAddress" and then "modbusPort" (decimal strings) from ADAMSettings.json; true only when
    // both were read (a file whose port fails has already changed ipAddress).
    bool LoadSettingsFromFile();
    // The settings file's address, or the built-in DEFAULT_IP_ADDRESS:DEFAULT_MODBUS_PORT, both
    // parts of it, when the file cannot be read whole.
    void LoadSettingsOrFallback();
    bool SaveSettingsToFile();

    static int NumberOfWorkers() { return numThreads.load(); }

    // The current record, or the given one, on standard output (ADAMData::Print).
    void PrintADAMData() const;
    static void PrintADAMData(const ADAMData& data);
    // Both reply buffers on standard output, one line per byte.
    void PrintBuffers() const;
    // Waits (checking every 100 us) until the module has sent something on the connection, then
    // reads and drops it in 16-byte chunks, printing each count; gives up when the worker is told
    // to stop, the module closes or there is no connection.
    void FlushInternalBufferOnReconnect();

  private:
    static void ThreadHandler(ADAMInterface* client, int error);
    int HandleNormalCommunication();
    int ReadCycle();
    int WriteCycle();
    // Reads up to `size` bytes, across as many segments as they come in, until a receive fails
    // or finds the connection closed; the bytes read, and the last receive's result in `last`.
    size_t ReceiveAll(uint8_t* buffer, size_t size, ssize_t& last);
    // Reads exactly `size` bytes into `buffer`, across as many segments as they come in.
    // 0, or errno; ECONNRESET when the module closed the connection before the reply was whole.
    int ReceiveReply(uint8_t* buffer, size_t size, const char* what);
    void SetStatus(ADAMDataStatus status);
    void WaitForNextPass(std::chrono::milliseconds period);

    mutable std::mutex hasFreshADAMDataMutex;  // guards adamData, both buffers, hasFreshADAMData
    ADAMData adamData;
    uint8_t digitalOutputBuffer[ADAM_DIGITAL_OUTPUT_RESPONSE_SIZE] = {};
    uint8_t digitalInputBuffer[ADAM_DIGITAL_INPUT_RESPONSE_SIZE] = {};
    bool hasFreshADAMData = false;

    mutable std::mutex shouldSendRequestForADAMDataMutex;  // guards shouldSendRequestForADAMData
    bool shouldSendRequestForADAMData = false;
    mutable std::mutex shouldSendDigitalOutputToADAMMutex;  // guards the two below
    bool shouldSendDigitalOutputToADAM = false;
    uint8_t outputByteToWrite = 0;
    mutable std::mutex errorStatusMutex;  // guards threadErrorStatus
    int threadErrorStatus = 0;

    uint8_t request[ADAM_REQUEST_SIZE] = {};  // worker only

    std::atomic<bool> keepThreadAlive{false};
    std::atomic<bool> isConnectedToServer{false};
    std::mutex mWakeMutex;  // with mWake: ends the worker's pause early when it is told to stop
    std::condition_variable mWake;
    std::thread mWorker;  // main thread only
    static std::atomic<int> numThreads;
};
