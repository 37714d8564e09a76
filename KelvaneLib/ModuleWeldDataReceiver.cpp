#include "ModuleWeldDataReceiver.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "BusSocket.h"
#include "BusWire.h"

namespace Kelvane {
namespace {

constexpr int kBadMessage = EBADMSG;  // 74
constexpr int kAlreadyConnected = EALREADY;  // 114

}  // namespace

ModuleWeldDataReceiver& ModuleWeldDataReceiver::GetSingleton() {
    static ModuleWeldDataReceiver instance;
    return instance;
}

ModuleWeldDataReceiver::~ModuleWeldDataReceiver() { Stop(); }

void ModuleWeldDataReceiver::Stop() {
    {
        std::lock_guard<std::mutex> lock(mSocketMutex);
        mStopping = true;
        isRxThreadRunning = false;
        // Wakes a pending accept or receive; the worker closes the descriptors itself.
        if (socketFileDescriptor >= 0) {
            ::shutdown(socketFileDescriptor, SHUT_RDWR);
        }
        if (publisherSocketFileDescriptor >= 0) {
            ::shutdown(publisherSocketFileDescriptor, SHUT_RDWR);
        }
    }
    if (workerThread.joinable()) {
        workerThread.join();
    }
    // Whatever a worker that never ran left open (nothing when it ran).
    Disconnect();
}

int ModuleWeldDataReceiver::Start(const std::string& path) {
    if (IsConnected()) {
        recordErrno(kAlreadyConnected);
        return 0;
    }
    if (mWorkerActive && socketFileDescriptor >= 0) {
        // Its sender has not come yet; a second worker on the same object would share its
        // descriptors. (A worker whose socket is closed is only ending: it is joined below.)
        recordErrno(EBUSY);
        return -1;
    }
    if (workerThread.joinable()) {
        workerThread.join();
    }
    pathToUnixFile = path;
    UniqueFd listening(openBusSocket());
    if (!listening.valid()) {
        recordErrno(-listening.release());
        return -1;
    }
    switch (pathKind(path)) {
        case PathKind::Missing:
            break;
        case PathKind::Socket:
            if (::unlink(path.c_str()) != 0) {
                recordErrno(errno);
                return -1;
            }
            break;
        default:
            recordErrno(EEXIST);
            return -1;
    }
    if (int rc = bindBusSocket(listening.get(), path); rc < 0) {
        recordErrno(-rc);
        return -1;
    }
    // Listening before Start returns lets a sender connect as soon as it is told to.
    if (::listen(listening.get(), 1) != 0) {
        recordErrno(errno);
        ::unlink(path.c_str());
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mSocketMutex);
        mStopping = false;
    }
    socketFileDescriptor = listening.release();
    mWorkerActive = true;
    try {
        workerThread = std::thread(&ModuleWeldDataReceiver::ThreadHandler, this);
    } catch (const std::system_error& e) {
        mWorkerActive = false;
        recordErrno(e.code().value());
        Disconnect();
        return -1;
    }
    return 0;
}

void ModuleWeldDataReceiver::ThreadHandler(ModuleWeldDataReceiver* self) {
    pthread_setname_np(pthread_self(), "weld-data-rx");
    // A sender that leaves (a module restarted, or reconnecting after its send failed) is
    // followed by the next; only a failed accept, which Stop causes, ends the worker.
    for (;;) {
        self->Connect();
        if (!self->IsConnected()) {
            break;
        }
        self->HandleReceivedData();
        self->DisconnectSender();
    }
    self->Disconnect();
    self->mWorkerActive = false;
}

void ModuleWeldDataReceiver::Connect() {
    int fd;
    do {
        fd = ::accept4(socketFileDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
        // A sender that left before it was accepted is no reason to stop listening.
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED || errno == EPROTO));
    if (fd < 0) {
        recordErrno(errno);
        return;
    }
    std::lock_guard<std::mutex> lock(mSocketMutex);
    if (mStopping) {
        // Stop has shut down what was open before this connection came.
        ::close(fd);
        return;
    }
    publisherSocketFileDescriptor = fd;
}

void ModuleWeldDataReceiver::HandleReceivedData() {
    isRxThreadRunning = true;
    std::unique_ptr<char[]> buffer(new char[kMaxBusMessageSize + 1]());
    while (isRxThreadRunning) {
        ssize_t n = receiveBusPacket(publisherSocketFileDescriptor, buffer.get());
        if (n == -EMSGSIZE) {
            recordErrno(kBadMessage);
            continue;
        }
        if (n <= 0) {
            break;
        }
        CJsonPtr message(cJSON_Parse(buffer.get()));
        if (message) {
            SwitchOnChannel(message.get());
        }
    }
}

void ModuleWeldDataReceiver::DisconnectSender() {
    std::lock_guard<std::mutex> lock(mSocketMutex);
    const int fd = publisherSocketFileDescriptor.exchange(-1);
    if (fd < 0) {
        return;
    }
    if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        recordErrno(errno);
    }
    if (::close(fd) != 0) {
        recordErrno(errno);
    }
}

void ModuleWeldDataReceiver::Disconnect() {
    std::lock_guard<std::mutex> lock(mSocketMutex);
    for (std::atomic<int>* fd : {&socketFileDescriptor, &publisherSocketFileDescriptor}) {
        if (*fd < 0) {
            continue;
        }
        if (::shutdown(*fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
            recordErrno(errno);
        }
        if (::close(*fd) != 0) {
            recordErrno(errno);
        }
        *fd = -1;
    }
    if (pathKind(pathToUnixFile) == PathKind::Socket && ::unlink(pathToUnixFile.c_str()) != 0) {
        recordErrno(errno);
    }
}

bool ModuleWeldDataReceiver::DeserializeDataType(cJSON* message, KelvaneDataTypeBase* target) {
    cJSON* payload = cJSON_GetObjectItemCaseSensitive(message, "payload");
    if (payload == nullptr || target->Unpackage(payload) != 0) {
        recordErrno(kBadMessage);
        return false;
    }
    return true;
}

bool ModuleWeldDataReceiver::SwitchOnChannel(cJSON* message) {
    cJSON* header = cJSON_GetObjectItemCaseSensitive(message, "header");
    if (!cJSON_IsString(header)) {
        return false;
    }
    // Each message is decoded into a fresh object, so one that fails leaves the stored one whole.
    const std::string channel = header->valuestring;
    if (channel == "module_weld_trace_data") {
        WeldTraceData decoded;
        if (DeserializeDataType(message, &decoded)) {
            SetWeldData(decoded);
            return true;
        }
    } else if (channel == "module_weld_trigger_start") {
        WeldTriggerStart decoded;
        if (DeserializeDataType(message, &decoded)) {
            SetWeldData(decoded);
            return true;
        }
    } else if (channel == "module_weld_trigger_end") {
        WeldTriggerEnd decoded;
        if (DeserializeDataType(message, &decoded)) {
            SetWeldData(decoded);
            return true;
        }
    }
    return false;
}

void ModuleWeldDataReceiver::SetWeldData(const WeldTriggerStart& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    triggerStart = data;
    PopulateWeldTriggerStartData();
}

void ModuleWeldDataReceiver::SetWeldData(const WeldTraceData& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    traceData = data;
    PopulateWeldTraceData();
}

void ModuleWeldDataReceiver::SetWeldData(const WeldTriggerEnd& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    triggerEnd = data;
    PopulateWeldTriggerEndData();
}

void ModuleWeldDataReceiver::PopulateWeldTriggerStartData() {
    processId = triggerStart.get_process();
    alloyId = triggerStart.get_alloy();
    wireType = triggerStart.get_wireType();
    wireSize = triggerStart.get_wireSize();
    gasId = triggerStart.get_gas();
    MachineSettings& settings = triggerStart.get_settings();
    activeMemorySlotId = settings.get_ActiveSlotId();
    isActiveMemorySlotRightHandSide = settings.get_IsActiveSlotRightHandSide() != 0;
    commandVolts = settings.get_CommandVoltage().get_Value();
    commandAmps = settings.get_CommandAmperage().get_Value();
    commandWireFeedSpeed = settings.get_CommandWFS().get_Value();
    commandArcLength = settings.get_CommandArcLength().get_Value();
    commandArcControl = settings.get_CommandArcControl().get_Value();
    areWeldStartMetricsAvailable = true;
    // Last: the counter announces the values above.
    ++weldCounter;
}

void ModuleWeldDataReceiver::PopulateWeldTraceData() {
    WeldTraceDataPoint& point = traceData.get_data();
    traceWireFeedSpeed = point.get_wfs();
    traceGas = point.get_gas();
    traceAmps = point.get_amps();
    traceVolts = point.get_volts();
    heat = point.get_heat();
    motor = point.get_motor();
}

void ModuleWeldDataReceiver::PopulateWeldTriggerEndData() {
    EndValues end;
    end.weld = weldCounter;
    end.numberOfPacketsDropped = triggerEnd.get_numberOfPacketsDropped();
    WeldMetrics& metrics = triggerEnd.get_metrics();
    end.totalDeposition = metrics.get_TotalDeposition().get_Value();
    end.averageAmps = metrics.get_AverageAmperage().get_Value();
    end.averageVolts = metrics.get_AverageVoltage().get_Value();
    end.averageWireFeedSpeed = metrics.get_AverageWFS().get_Value();
    end.averageGas = metrics.get_AverageGas().get_Value();
    if (mEnds.size() >= kMaxUntakenEnds) {
        mEnds.pop_front();
    }
    mEnds.push_back(end);
}

bool ModuleWeldDataReceiver::AreWeldEndMetricsAvailable() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return !mEnds.empty();
}

ModuleWeldDataReceiver::EndValues ModuleWeldDataReceiver::oldestEnd() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mEnds.empty() ? EndValues() : mEnds.front();
}

void ModuleWeldDataReceiver::clearStartValues() {
    areWeldStartMetricsAvailable = false;
    processId = -1;
    wireType = -1;
    wireSize = -1;
    gasId = -1;
    alloyId = 0;
    activeMemorySlotId = 0;
    isActiveMemorySlotRightHandSide = false;
    for (double* value :
         {&commandVolts, &commandAmps, &commandWireFeedSpeed, &commandArcLength, &commandArcControl,
          &traceWireFeedSpeed, &traceGas, &traceAmps, &traceVolts, &heat, &motor}) {
        *value = 0;
    }
}

void ModuleWeldDataReceiver::ClearData() {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (!mEnds.empty()) {
        const uint32_t takenWeld = mEnds.front().weld;
        mEnds.pop_front();
        if (weldCounter != takenWeld) {
            // The next weld has started already: its values are not the taken weld's.
            return;
        }
    }
    clearStartValues();
}

}  // namespace Kelvane
