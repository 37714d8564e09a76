#pragma once
// Weld data built for the PC from weld monitoring's values: the weld start or end (0x21), the
// feature set report (0x23) and the real-time data report (0x24).
//
// The byte runs handed to the reports stay the sender's and must outlive the send. A body larger
// than a frame carries (65533 bytes) is refused with -22, never cut.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

enum WeldEventType : uint8_t { WeldStart = 0, WeldEnd = 1 };

class QuorvantineMessage_WeldStartEnd : public QuorvantineMessage {
  public:
    WeldEventType eventType;
    uint16_t partID;
    uint16_t weldID;
    uint32_t arcTime;

    QuorvantineMessage_WeldStartEnd(WeldEventType type, uint16_t partid, uint16_t weldid, uint32_t arctime)
        : eventType(type), partID(partid), weldID(weldid), arcTime(arctime) {}

    // 9 bytes: [0] event, [1..2] part, [3..4] weld, [5..8] arc time.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::WeldReport; }
};

class QuorvantineMessage_FeatureSetReport : public QuorvantineMessage {
  public:
    uint16_t partID;
    uint16_t weldID;
    uint8_t processMode;
    uint16_t faultSize;
    const uint8_t* pFaults;
    uint16_t featureSize;
    const uint8_t* pFeatures;
    uint16_t marginSize;
    const uint8_t* pMargins;

    QuorvantineMessage_FeatureSetReport(uint16_t partid, uint16_t weldid, uint8_t processmode,
                                        uint16_t faultsize, const uint8_t* pfaults, uint16_t featuresize,
                                        const uint8_t* pfeatures, uint16_t marginsize,
                                        const uint8_t* pmargins)
        : partID(partid),
          weldID(weldid),
          processMode(processmode),
          faultSize(faultsize),
          pFaults(pfaults),
          featureSize(featuresize),
          pFeatures(pfeatures),
          marginSize(marginsize),
          pMargins(pmargins) {}

    // 5 + faults + features + margins bytes: [0..1] part, [2..3] weld, [4] mode, then the three
    // runs unchanged. -22 when a run with a size has no bytes.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::FeatureSetReport; }
};

class QuorvantineMessage_RealTimeDataReport : public QuorvantineMessage {
  public:
    uint16_t partID;
    uint16_t weldID;
    uint8_t sampleRate;
    uint16_t dataSize;
    const uint8_t* pDataBuffer;

    QuorvantineMessage_RealTimeDataReport(uint16_t partid, uint16_t weldid, uint8_t samplerate,
                                          uint16_t datasize, const uint8_t* pdatabuffer)
        : partID(partid),
          weldID(weldid),
          sampleRate(samplerate),
          dataSize(datasize),
          pDataBuffer(pdatabuffer) {}

    // datasize + 6 bytes: [0..1] part, [2..3] weld, [4] sample rate, [5] 1, [6..] the data.
    // Without data -12 and nothing is sent.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::RealTimeDataReport; }
};

}  // namespace Quorvantine
