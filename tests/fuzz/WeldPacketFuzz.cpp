// Raw-data blocks of any size and content through the weld data pump and weld processing, with
// the PC reports packed as they would be sent. The input is a run of records: one control byte
// (bit 0: the machine's start record arrives, bit 1: its end record, bits 2-7: tenths of
// virtual time to pass), a 16-bit little-endian block length (modulo 4300) and that many bytes
// (fewer at the input's end). Each block lies in a buffer of exactly its size, so a read past it
// is caught.

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "KelvaneQuorvantine/QuorvantineMsg.h"
#include "KelvaneQuorvantine/WeldDataPump.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "ModuleWeldDataReceiver.h"

namespace {

class Blocks : public RawBlockSource {
  public:
    std::deque<std::vector<uint8_t>> queued;
    bool IsDataAvailable() override { return !queued.empty(); }
    const uint8_t* GetNextReadBuffer() override {
        mSize = static_cast<uint32_t>(queued.front().size());
        mCurrent.reset(new uint8_t[mSize == 0 ? 1 : mSize]);
        if (mSize > 0) {
            std::memcpy(mCurrent.get(), queued.front().data(), mSize);
        }
        queued.pop_front();
        return mCurrent.get();
    }
    uint32_t GetReadBufferDataLenth() override { return mSize; }

  private:
    std::unique_ptr<uint8_t[]> mCurrent;
    uint32_t mSize = 0;
};

// Packs every message, as the PC link would.
class PackingSink : public WeldReportSink {
  public:
    bool CanSend() const override { return true; }
    void Send(Quorvantine::QuorvantineMessage& message) override {
        Quorvantine::quorvantine_msg raw;
        message.SerializeTo_RawMessageBuffer(&raw);
    }
};

class Receiver : public Kelvane::ModuleWeldDataReceiver {
  public:
    Receiver() = default;
};

class Status : public WeldDeviceStatus {
  public:
    bool IsSPDevice() const override { return false; }
    bool IsIgnoreWeldsOn() const override { return false; }
    void SetCurrentWeldID(uint16_t) override {}
    bool IsLastWeldAMatch(uint16_t) const override { return false; }
    void StartWeld() override {}
    void EndWeld() override {}
};

DeviceConfiguration& configuration() {
    static DeviceConfiguration* configured = [] {
        auto* c = new DeviceConfiguration;
        cJSON* object = cJSON_CreateObject();
        const char* fields[][2] = {{"operationalMode", "3"}, {"sendFeatureSets", "1"}, {"sendTimeSeries", "1"},
                                   {"advancedSettings2", "32"}, {"rawDataSampleRate", "3"}};
        for (const auto& field : fields) {
            cJSON_AddStringToObject(object, field[0], field[1]);
        }
        c->ReadFromJSON(object);
        cJSON_Delete(object);
        return c;
    }();
    return *configured;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    int64_t nowNs = 1000000000LL;
    Blocks blocks;
    PackingSink sink;
    Receiver receiver;
    Status status;
    WeldProcessing processing;
    processing.SetReportSink(&sink);
    processing.SetDeviceConfiguration(&configuration());
    processing.SetDeviceStatus(&status);
    processing.SetReceiver(&receiver);
    processing.SetClocks({[&] { return Kelvane::DateTime(Kelvane::Timespec64(nowNs / 1000000000LL, static_cast<int32_t>(nowNs % 1000000000LL)), true); },
                          [] { return std::time_t{1765560000}; }});
    WeldDataPump::Collaborators c;
    c.source = &blocks;
    c.receiver = &receiver;
    c.processing = &processing;
    c.deviceStatus = &status;
    c.configuration = &configuration();
    c.monotonicNow = [&] { return Kelvane::DateTime(Kelvane::Timespec64(nowNs / 1000000000LL, static_cast<int32_t>(nowNs % 1000000000LL)), true); };
    c.sleep = [&](std::chrono::microseconds pause) { nowNs += pause.count() * 1000; };
    WeldDataPump pump(c);

    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        const size_t length = (data[at + 1] | (data[at + 2] << 8)) % 4300;
        at += 3;
        const size_t taken = length < size - at ? length : size - at;
        blocks.queued.emplace_back(data + at, data + at + taken);
        at += taken;
        if (control & 0x01) {
            receiver.SetWeldData(Kelvane::WeldTriggerStart());
        }
        if (control & 0x02) {
            receiver.SetWeldData(Kelvane::WeldTriggerEnd());
        }
        pump.RunSpiSection();
        nowNs += static_cast<int64_t>(control >> 2) * 100000000LL;
        pump.RunSpiSection();
    }
    return 0;
}
