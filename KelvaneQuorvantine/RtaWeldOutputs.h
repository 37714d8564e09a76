#pragma once
// What weld processing writes to the RTA module over a weld: its start, the running values after
// each raw-data packet, and its end metrics. The RTA bridge implements it; weld processing calls
// it only while the RTA interface is enabled.
//
// Main thread only. Each write returns 0 when the image was published, else the bus client's
// negative result (-1 without a connected client).

class RtaWeldOutputs {
  public:
    virtual ~RtaWeldOutputs() = default;

    // The weld has started: the welding bit goes on and the weld's time starts.
    virtual int WriteWeldStartToRTAModule() = 0;
    // The running averages from the last trace sample and the time since the weld started.
    virtual int WriteWeldDataToRTAModule() = 0;
    // The weld's end averages and arc time; call while the end metrics are available.
    virtual int WriteWeldEndMetricsToRTAModule() = 0;
};
