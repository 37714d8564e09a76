/*
 * Runs a worker thread that accepts one sender at a time on a Unix socket, parses its packets as
 * JSON and files the decoded welds in a bounded queue for readers on other threads. Control goes
 * from Start to ThreadHandler, which loops through Connect, HandleReceivedData and
 * DisconnectSender until Stop; data goes through SwitchOnChannel and SetWeldData into mWelds,
 * where readers copy it out and ClearData removes it. Welds fed by their own caller bypass the
 * socket and wait in mOwnWelds. mSocketMutex covers the shutdown and closing of descriptors,
 * mDataMutex the stored values, and no method here holds both at once.
 */
#include "ModuleWeldDataReceiver.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "BusSocket.h"
#include "BusWire.h"
#include "KelvaneErrorLog.h"

namespace Kelvane {
namespace {

constexpr int kBadMessage = EBADMSG;  // 74
constexpr int kAlreadyConnected = EALREADY;  // 114
// Own welds take the upper half of the serials (the machine's would need two billion welds to
// reach it); the last serial stays unused, as readers take it for "no weld".
constexpr uint32_t kOwnWeldSerialBase = 0x80000000u;
// The offset runs from 0 to 0x7FFFFFFD and is added to the base plus 1, so own serials span
// 0x80000001 to 0xFFFFFFFE and then start over.
constexpr uint32_t kOwnWeldSerials = 0x7FFFFFFEu;

}  // namespace

// The object is built at the first call, which the language makes thread safe, and destroyed at
// process exit, where the destructor stops the worker.
ModuleWeldDataReceiver& ModuleWeldDataReceiver::GetSingleton() {
    static ModuleWeldDataReceiver instance;
    return instance;
}

// Destroying a std::thread that is still joinable terminates the process, so the worker has to be
// joined before the members go.
ModuleWeldDataReceiver::~ModuleWeldDataReceiver() { Stop(); }

// The join must happen outside the lock: the worker takes mSocketMutex in DisconnectSender and
// Disconnect on its way out, so holding it here would deadlock. Calling this without a running
// worker, or twice, just finds nothing to join or close.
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
    // A worker in waitOrStop tests mStopping under the same mutex that guarded its setting, so
    // this wake cannot fall between its test and its sleep.
    mStopWake.notify_all();
    if (workerThread.joinable()) {
        workerThread.join();
    }
    // Whatever a worker that never ran left open (nothing when it ran).
    Disconnect();
}

// Prepares the socket completely on the caller's thread, so a failure to open, bind or listen is
// reported here and not by the worker. The checks come first because the later steps replace
// pathToUnixFile and the descriptor that a live worker still uses.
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
    // A worker that has ended stays joinable until joined, and assigning a new thread over a
    // joinable one would terminate the process.
    if (workerThread.joinable()) {
        workerThread.join();
    }
    pathToUnixFile = path;
    UniqueFd listening(openBusSocket());
    if (!listening.valid()) {
        // An invalid descriptor carries the negated errno: -24 is recorded as 24.
        recordErrno(-listening.release());
        return -1;
    }
    // A socket file left by an earlier run would make bind fail with EADDRINUSE, so it is removed
    // first. Another kind of file at the path may be somebody's data and stops the start with
    // EEXIST.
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
        // After a Stop the flag is still true; unless it is reset before the thread exists,
        // Connect would close the first sender it accepts and the worker would end.
        std::lock_guard<std::mutex> lock(mSocketMutex);
        mStopping = false;
    }
    socketFileDescriptor = listening.release();
    // Set before the thread is created, since the worker clears it when it ends. Set afterwards,
    // it could overwrite that false and stay true with no worker running.
    mWorkerActive = true;
    try {
        workerThread = std::thread(&ModuleWeldDataReceiver::ThreadHandler, this);
    } catch (const std::system_error& e) {
        // No worker exists to clean up after a failed thread creation, so the flag is taken back
        // here and Disconnect closes the listening socket and removes its file.
        mWorkerActive = false;
        recordErrno(e.code().value());
        Disconnect();
        return -1;
    }
    return 0;
}

// Connect returns without a sender only when stopping, which is what the IsConnected test detects.
// Disconnect closes the listening socket before mWorkerActive drops, so a Start that meets the
// worker in between sees a closed socket and joins it instead of answering EBUSY.
void ModuleWeldDataReceiver::ThreadHandler(ModuleWeldDataReceiver* self) {
    // Linux limits a thread name to 15 characters and rejects a longer one.
    pthread_setname_np(pthread_self(), "weld-data-rx");
    // A sender that leaves (a module restarted, or reconnecting after its send failed) is
    // followed by the next; only Stop ends the worker.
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

// The wait releases the mutex, so Stop can get in to set the flag. With a predicate, wait_for
// returns the predicate's value, so a timeout without a stop gives false, negated here to true: go
// on.
bool ModuleWeldDataReceiver::waitOrStop(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mSocketMutex);
    return !mStopWake.wait_for(lock, pause, [this] { return mStopping; });
}

// Close-on-exec keeps the connection out of programs this process may launch; a copy held there
// would keep it open after the close here.
int ModuleWeldDataReceiver::AcceptSender(int listeningFd) {
    const int fd = ::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// Returns either with publisherSocketFileDescriptor set or, at Stop, with it still -1. Interrupted
// and aborted accepts are retried at once and count neither as failures nor towards the back-off.
void ModuleWeldDataReceiver::Connect() {
    // Out of descriptors or memory, accept fails until some are free again; the module's
    // connection waits in the backlog meanwhile. Stop's shutdown fails it for good.
    constexpr std::chrono::milliseconds kFirstPause{10};
    constexpr std::chrono::milliseconds kLongestPause{1000};
    std::chrono::milliseconds pause = kFirstPause;
    int failures = 0;
    int fd;
    for (;;) {
        fd = acceptSender(socketFileDescriptor);
        if (fd >= 0) {
            break;
        }
        const int error = -fd;
        // A sender that left before it was accepted is no reason to stop listening.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) {
            continue;
        }
        recordErrno(error);
        {
            // The shutdown in Stop also shows up as a failed accept, so the flag decides whether
            // this error is the end or something to retry. Checking before the log below keeps an
            // ordinary stop out of the error log.
            std::lock_guard<std::mutex> lock(mSocketMutex);
            if (mStopping) {
                return;
            }
        }
        if (failures++ == 0) {
            KLOG_ERROR("Weld-data socket: accept failed ({}: {}); trying again", error, std::strerror(error));
        }
        if (!waitOrStop(pause)) {
            return;
        }
        // The pauses run 10, 20, 40, 80, 160, 320, 640 and then 1000 ms, where they stay.
        pause = std::min(pause * 2, kLongestPause);
    }
    if (failures > 0) {
        KLOG_INFO("Weld-data socket: accepting again after {} failed accepts", failures);
    }
    // The flag test and the store share one lock with Stop. A connection stored after Stop had
    // looked would never be shut down, and the worker could block in receive while Stop waits in
    // join.
    std::lock_guard<std::mutex> lock(mSocketMutex);
    if (mStopping) {
        // Stop has shut down what was open before this connection came.
        ::close(fd);
        return;
    }
    publisherSocketFileDescriptor = fd;
}

// Reads packets until the sender closes, receiving fails or Stop clears the flag. One buffer
// serves the whole connection, with a byte beyond the largest message because cJSON_Parse needs
// terminated text.
void ModuleWeldDataReceiver::HandleReceivedData() {
    isRxThreadRunning = true;
    std::unique_ptr<char[]> buffer(new char[kMaxBusMessageSize + 1]());
    while (isRxThreadRunning) {
        ssize_t n = receiveBusPacket(publisherSocketFileDescriptor, buffer.get());
        // A packet too large for the buffer costs that message, not the connection; it is recorded
        // as 74, not as EMSGSIZE.
        if (n == -EMSGSIZE) {
            recordErrno(kBadMessage);
            continue;
        }
        if (n <= 0) {
            break;
        }
        CJsonPtr message(cJSON_Parse(buffer.get()));
        // Text that is not JSON parses to null and is skipped, and the loop goes on with the next
        // packet.
        if (message) {
            SwitchOnChannel(message.get());
        }
    }
}

// The descriptor is swapped for -1 and closed under the lock, so Stop cannot call shutdown on a
// number that the system has already given to another file. ENOTCONN only means that the peer left
// first and is not recorded.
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

// Can run twice, as it does when Stop follows a worker that has already cleaned up: closed
// descriptors are -1 and skipped, and the path is unlinked only while a socket is there.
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

// A missing payload and one that Unpackage refuses are treated alike. The payload still belongs to
// the message's tree and must not be freed here.
bool ModuleWeldDataReceiver::DeserializeDataType(cJSON* message, KelvaneDataTypeBase* target) {
    cJSON* payload = cJSON_GetObjectItemCaseSensitive(message, "payload");
    if (payload == nullptr || target->Unpackage(payload) != 0) {
        recordErrno(kBadMessage);
        return false;
    }
    return true;
}

// Decoding happens before SetWeldData takes mDataMutex, so readers do not wait for it. An absent
// header fails the string test too, since cJSON_IsString accepts null, and an unknown channel just
// returns false.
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

uint32_t ModuleWeldDataReceiver::SetWeldData(const WeldTriggerStart& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    triggerStart = data;
    PopulateWeldTriggerStartData();
    // The weld just queued is still the newest because the lock has not been released since.
    return mWelds.back().serial;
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

// Works on a copy because startValuesOf needs a non-const message. The weld counter and the record
// count stay as they are, so a thread in WaitForWeldRecord is not woken by an own weld.
uint32_t ModuleWeldDataReceiver::StartOwnWeld(const WeldTriggerStart& data) {
    WeldTriggerStart start = data;
    MachineWeld weld;
    weld.hasStart = true;
    weld.start = startValuesOf(start);
    weld.arrived = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mDataMutex);
    // A caller takes its weld at its end; one that never did must not make the store grow.
    if (mOwnWelds.size() >= kMaxQueuedWelds) {
        mOwnWelds.pop_front();
    }
    // The first weld gets 0x80000001; once the count reaches 0x7FFFFFFE the remainder is 0 and
    // that serial comes round again.
    weld.serial = kOwnWeldSerialBase + 1 + ownWeldsStarted++ % kOwnWeldSerials;
    mOwnWelds.push_back(std::move(weld));
    return mOwnWelds.back().serial;
}

// Serial 0 is refused because findWeld would take it as the oldest machine weld. The message goes
// through traceData, where addSample reads it, but the values behind the trace getters are not
// touched.
bool ModuleWeldDataReceiver::SetWeldData(uint32_t serial, const WeldTraceData& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    MachineWeld* weld = serial != 0 ? findWeld(serial) : nullptr;
    if (weld == nullptr) {
        return false;
    }
    traceData = data;
    addSample(*weld);
    return true;
}

// The first end stands: a second one for the same serial returns false and changes nothing.
bool ModuleWeldDataReceiver::SetWeldData(uint32_t serial, const WeldTriggerEnd& data) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    MachineWeld* weld = serial != 0 ? findWeld(serial) : nullptr;
    if (weld == nullptr || weld->hasEnd) {
        return false;
    }
    triggerEnd = data;
    weld->end = endValuesOf(triggerEnd);
    weld->hasEnd = true;
    // Serials below the base are machine welds, whose ends WaitForWeldRecord reports; own welds
    // stay out of that count.
    if (serial < kOwnWeldSerialBase) {
        announceRecord();
    }
    return true;
}

// Serials come from a running count, so a drop leaves them consecutive: with welds 1 to 8 waiting,
// the next one pushes out 1, raises weldsDropped and becomes 9. GetNextWeldSerial relies on this
// numbering.
void ModuleWeldDataReceiver::queueWeld(MachineWeld weld) {
    if (mWelds.size() >= kMaxQueuedWelds) {
        mWelds.pop_front();
        ++weldsDropped;
    }
    weld.serial = ++weldsQueued;
    mWelds.push_back(std::move(weld));
}

// Copies the values as they come, without converting units. The message is not const because its
// nested settings are reached through a non-const reference.
ModuleWeldDataReceiver::StartValues ModuleWeldDataReceiver::startValuesOf(WeldTriggerStart& message) {
    StartValues start;
    start.processId = message.get_process();
    start.alloyId = message.get_alloy();
    start.wireType = message.get_wireType();
    start.wireSize = message.get_wireSize();
    start.gasId = message.get_gas();
    MachineSettings& settings = message.get_settings();
    start.activeMemorySlotId = settings.get_ActiveSlotId();
    start.isActiveMemorySlotRightHandSide = settings.get_IsActiveSlotRightHandSide() != 0;
    start.commandVolts = settings.get_CommandVoltage().get_Value();
    start.commandAmps = settings.get_CommandAmperage().get_Value();
    start.commandWireFeedSpeed = settings.get_CommandWFS().get_Value();
    start.commandArcLength = settings.get_CommandArcLength().get_Value();
    start.commandArcControl = settings.get_CommandArcControl().get_Value();
    start.startTime = message.get_timestamp();
    return start;
}

ModuleWeldDataReceiver::EndValues ModuleWeldDataReceiver::endValuesOf(WeldTriggerEnd& message) {
    EndValues end;
    end.numberOfPacketsDropped = message.get_numberOfPacketsDropped();
    WeldMetrics& metrics = message.get_metrics();
    end.totalDeposition = metrics.get_TotalDeposition().get_Value();
    end.averageAmps = metrics.get_AverageAmperage().get_Value();
    end.averageVolts = metrics.get_AverageVoltage().get_Value();
    end.averageWireFeedSpeed = metrics.get_AverageWFS().get_Value();
    end.averageGas = metrics.get_AverageGas().get_Value();
    end.arcDurationSeconds = metrics.get_ArcDuration().get_Value();
    return end;
}

// An earlier weld that never got its end is left open in the queue; this start does not close it.
void ModuleWeldDataReceiver::PopulateWeldTriggerStartData() {
    MachineWeld weld;
    weld.hasStart = true;
    weld.start = startValuesOf(triggerStart);
    weld.arrived = std::chrono::steady_clock::now();
    queueWeld(std::move(weld));
    // Last: the counter announces the values above.
    ++weldCounter;
    announceRecord();
}

// The trace getters' values are refreshed even when no weld is open; the sample is then kept
// nowhere else.
void ModuleWeldDataReceiver::PopulateWeldTraceData() {
    WeldTraceDataPoint& point = traceData.get_data();
    traceWireFeedSpeed = point.get_wfs();
    traceGas = point.get_gas();
    traceAmps = point.get_amps();
    traceVolts = point.get_volts();
    heat = point.get_heat();
    motor = point.get_motor();
    // The sample is the open weld's: the module sends a weld's samples between its start and end.
    if (mWelds.empty() || !mWelds.back().hasStart || mWelds.back().hasEnd) {
        return;
    }
    addSample(mWelds.back());
}

// Kept samples sit at multiples of keepEvery, counted from 0. When the 4096th is stored, samples
// 0, 2, 4 up to 4094 remain, 2048 in all, and keepEvery becomes 2; the next one, number 4096, is
// even and kept, so the spacing stays regular across the thinning.
void ModuleWeldDataReceiver::addSample(MachineWeld& weld) {
    if (weld.samplesSeen++ % weld.keepEvery != 0) {
        return;
    }
    TraceSample sample;
    const DateTime stamp = traceData.get_timestamp();
    // Both stamps are needed for a difference: 1250 ms gives 1.25 s. With either missing, the time
    // since arrival is used, from a steady clock that wall-clock changes do not move.
    if (stamp.isSet() && weld.start.startTime.isSet()) {
        sample.offsetSeconds = DateTime::GetDifferenceMilliseconds(stamp, weld.start.startTime) / 1000.0;
    } else {
        sample.offsetSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - weld.arrived).count();
    }
    WeldTraceDataPoint& point = traceData.get_data();
    sample.wireFeedSpeed = point.get_wfs();
    sample.gas = point.get_gas();
    sample.amps = point.get_amps();
    sample.volts = point.get_volts();
    sample.heat = point.get_heat();
    sample.motor = point.get_motor();
    weld.trace.push_back(sample);
    if (weld.trace.size() >= kMaxTraceSamplesPerWeld) {
        // A long weld keeps covering its whole length, more thinly.
        size_t kept = 0;
        // Compacting in place works because kept never gets ahead of i: 0 goes to 0, 2 to 1, 4 to
        // 2.
        for (size_t i = 0; i < weld.trace.size(); i += 2) {
            weld.trace[kept++] = weld.trace[i];
        }
        weld.trace.resize(kept);
        weld.keepEvery *= 2;
    }
}

void ModuleWeldDataReceiver::PopulateWeldTriggerEndData() {
    const EndValues end = endValuesOf(triggerEnd);
    // The module sends a weld's end before the next weld's start, so an end closes the newest
    // weld when that one is open; otherwise its start never came (dropped, or sent by a module
    // before its restart) and the end stands alone.
    if (!mWelds.empty() && mWelds.back().hasStart && !mWelds.back().hasEnd) {
        mWelds.back().end = end;
        mWelds.back().hasEnd = true;
    } else {
        // This weld takes a serial of its own but does not raise weldCounter, which counts starts.
        // With hasStart false, later samples are not attached to it.
        MachineWeld weld;
        weld.hasEnd = true;
        weld.end = end;
        queueWeld(std::move(weld));
    }
    announceRecord();
}

// Needs mDataMutex held, since waiters compare mRecords under it.
void ModuleWeldDataReceiver::announceRecord() {
    ++mRecords;
    mRecordCame.notify_all();
}

uint64_t ModuleWeldDataReceiver::GetRecordCount() const { return read(mRecords); }

// Pass a count read before looking at the queue: a record that came in between already makes the
// counts differ, and the call returns true at once. The lock is released while waiting, and false
// means the timeout passed with no new record.
bool ModuleWeldDataReceiver::WaitForWeldRecord(uint64_t seen, std::chrono::microseconds timeout) const {
    std::unique_lock<std::mutex> lock(mDataMutex);
    return mRecordCame.wait_for(lock, timeout, [&] { return mRecords != seen; });
}

ModuleWeldDataReceiver::WeldValues ModuleWeldDataReceiver::valuesOf(const MachineWeld* weld) const {
    WeldValues values;
    if (weld != nullptr) {
        // The assignment copies just the WeldValues part, including the whole trace, and leaves
        // the thinning and arrival bookkeeping behind.
        values = *weld;
    }
    if (!values.hasStart) {
        values.start = idleStart;
    }
    if (!values.hasEnd) {
        values.end = EndValues();
    }
    return values;
}

// Serial 0 looks in the machine queue alone. The pointer is good only while mDataMutex stays held
// and the deque is unchanged.
const ModuleWeldDataReceiver::MachineWeld* ModuleWeldDataReceiver::findWeld(uint32_t serial) const {
    if (serial == 0) {
        return mWelds.empty() ? nullptr : &mWelds.front();
    }
    for (const std::deque<MachineWeld>* store : {&mWelds, &mOwnWelds}) {
        for (const MachineWeld& weld : *store) {
            if (weld.serial == serial) {
                return &weld;
            }
        }
    }
    return nullptr;
}

ModuleWeldDataReceiver::MachineWeld* ModuleWeldDataReceiver::findWeld(uint32_t serial) {
    return const_cast<MachineWeld*>(static_cast<const ModuleWeldDataReceiver*>(this)->findWeld(serial));
}

ModuleWeldDataReceiver::WeldValues ModuleWeldDataReceiver::GetOldestWeld() const { return GetWeld(0); }

ModuleWeldDataReceiver::WeldValues ModuleWeldDataReceiver::GetWeld(uint32_t serial) const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return valuesOf(findWeld(serial));
}

// With samples at 1.0 and 2.0 s, asking for 1.6 gives the one at 2.0, while 1.5 is a tie and goes
// to the earlier one. Places before the first or past the last sample give that sample.
bool ModuleWeldDataReceiver::GetTraceSampleNear(uint32_t serial, double offsetSeconds,
                                                TraceSample& sample) const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    const MachineWeld* weld = findWeld(serial);
    if (weld == nullptr || weld->trace.empty()) {
        return false;
    }
    // The samples come in order: the first at or past the place, or the one before it.
    const auto& trace = weld->trace;
    auto next = std::lower_bound(trace.begin(), trace.end(), offsetSeconds,
                                 [](const TraceSample& s, double at) { return s.offsetSeconds < at; });
    if (next == trace.end()) {
        --next;
    } else if (next != trace.begin() &&
               offsetSeconds - std::prev(next)->offsetSeconds <= next->offsetSeconds - offsetSeconds) {
        --next;
    }
    sample = *next;
    return true;
}

bool ModuleWeldDataReceiver::AreWeldStartMetricsAvailable() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    // Looks at the oldest weld alone, so a lone end at the front makes this false while
    // AreWeldEndMetricsAvailable is true, whatever waits behind it.
    return !mWelds.empty() && mWelds.front().hasStart;
}

bool ModuleWeldDataReceiver::AreWeldEndMetricsAvailable() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return !mWelds.empty() && mWelds.front().hasEnd;
}

uint32_t ModuleWeldDataReceiver::GetOldestWeldSerial() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mWelds.empty() ? 0 : mWelds.front().serial;
}

double ModuleWeldDataReceiver::GetNextArcDurationSeconds() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mWelds.size() < 2 || !mWelds[1].hasEnd ? 0 : mWelds[1].end.arcDurationSeconds;
}

size_t ModuleWeldDataReceiver::GetQueuedWelds() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mWelds.size();
}

ModuleWeldDataReceiver::StartValues ModuleWeldDataReceiver::oldestStart() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mWelds.empty() || !mWelds.front().hasStart ? idleStart : mWelds.front().start;
}

ModuleWeldDataReceiver::EndValues ModuleWeldDataReceiver::oldestEnd() const {
    std::lock_guard<std::mutex> lock(mDataMutex);
    return mWelds.empty() || !mWelds.front().hasEnd ? EndValues() : mWelds.front().end;
}

// After this the process, wire and gas ids read -1, while the alloy id and slot read 0. The serial
// and drop counts are left alone, so numbering continues. Expects mDataMutex held.
void ModuleWeldDataReceiver::clearValues() {
    idleStart = StartValues();
    idleStart.processId = -1;
    idleStart.wireType = -1;
    idleStart.wireSize = -1;
    idleStart.gasId = -1;
    for (double* value : {&traceWireFeedSpeed, &traceGas, &traceAmps, &traceVolts, &heat, &motor}) {
        *value = 0;
    }
}

// On an empty queue begin equals end, so nothing is erased, but the values are still reset: before
// the first weld this turns a process id of 0 into -1.
void ModuleWeldDataReceiver::ClearData() {
    std::lock_guard<std::mutex> lock(mDataMutex);
    takeWeld(mWelds.begin());
}

// Own and machine serials do not overlap, so the order of the two searches does not matter. A
// serial found in neither store leaves the queue and the shown values unchanged.
bool ModuleWeldDataReceiver::ClearData(uint32_t serial) {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (takeOwnWeld(serial)) {
        return true;
    }
    const auto weld = std::find_if(mWelds.begin(), mWelds.end(),
                                   [serial](const MachineWeld& queued) { return queued.serial == serial; });
    if (weld == mWelds.end()) {
        return false;
    }
    takeWeld(weld);
    return true;
}

// Accepts an iterator from anywhere in mWelds, or its end, and expects mDataMutex held.
void ModuleWeldDataReceiver::takeWeld(std::deque<MachineWeld>::iterator weld) {
    if (weld != mWelds.end()) {
        mWelds.erase(weld);
    }
    // A later weld has started already: the trace values are its own.
    if (mWelds.empty()) {
        clearValues();
    }
}

bool ModuleWeldDataReceiver::takeOwnWeld(uint32_t serial) {
    const auto weld = std::find_if(mOwnWelds.begin(), mOwnWelds.end(),
                                   [serial](const MachineWeld& own) { return own.serial == serial; });
    if (weld == mOwnWelds.end()) {
        return false;
    }
    // The machine's values the getters show are no business of this weld's.
    mOwnWelds.erase(weld);
    return true;
}

}  // namespace Kelvane
