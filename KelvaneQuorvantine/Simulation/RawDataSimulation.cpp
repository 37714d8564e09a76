#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"

#include <cstring>
#include <utility>

#include "KelvaneQuorvantine/Simulation/RawSampleEncoding.h"

namespace Quorvantine {

namespace {

// The feature set of every simulated tenth, in packet order.
constexpr float kFeatures[28] = {
    450, 0, 600, 300, 600, 300, 10, 100,  // current avg, dev, max, min, peak, background, pulses/s, width
    25,  0, 30,  20,  30,  20,  10, 11.25f,  // voltage avg, dev, max, min, peak, background, short circuits, power
    500, 0, 600, 400,                     // wire
    50,  0, 60,  40,                      // gas
    0,   0, 0,   0,                       // other
};

void packFeatures(uint8_t* at) {
    for (float value : kFeatures) {
        PackFloatPoint(value, at);
        at += 4;
    }
}

// Ten entries of one byte and one float, all zero.
void packTrailer(uint8_t* at) { std::memset(at, 0, 50); }

// 1 kHz: 100 current and voltage samples, 10 of wire, gas and auxiliary.
uint16_t packet1kHz(uint8_t* buffer) {
    float volts = 20.0f;
    for (int i = 0; i < 100; ++i) {
        PackRawCurrentPoint(static_cast<float>(300 + 3 * i), buffer + 4 + 2 * i);
        PackRawVoltagePoint(volts, buffer + 204 + 2 * i);
        volts += 0.1f;
    }
    for (int i = 0; i < 10; ++i) {
        PackRawWirePoint(static_cast<float>(400 + 20 * i), buffer + 404 + 2 * i);
        PackRawGasPoint(static_cast<float>(40 + 2 * i), buffer + 424 + 2 * i);
        PackRawAuxPoint(0.0f, buffer + 444 + 2 * i);
    }
    packFeatures(buffer + 464);
    packTrailer(buffer + 576);
    return 626;
}

// 10 kHz: five 20 ms groups, each ramp starting a step higher per group.
uint16_t packet10kHz(uint8_t* buffer) {
    for (int g = 0; g < 5; ++g) {
        uint8_t* group = buffer + 4 + 812 * g;
        float volts = static_cast<float>(20 + 2 * g);
        for (int i = 0; i < 200; ++i) {
            PackRawCurrentPoint(static_cast<float>(300 + 60 * g + 3 * i), group + 2 * i);
            PackRawVoltagePoint(volts, group + 400 + 2 * i);
            volts += 0.1f;
        }
        for (int i = 0; i < 2; ++i) {
            PackRawWirePoint(static_cast<float>(400 + 40 * g + 20 * i), group + 800 + 2 * i);
            PackRawGasPoint(static_cast<float>(40 + 4 * g + 2 * i), group + 804 + 2 * i);
            PackRawAuxPoint(0.0f, group + 808 + 2 * i);
        }
    }
    packFeatures(buffer + 4064);
    packTrailer(buffer + 4176);
    return 4226;
}

}  // namespace

RawDataSimulation::RawDataSimulation(RawDataSampleRateSource rawDataSampleRate)
    : mRawDataSampleRate(std::move(rawDataSampleRate)) {}

uint16_t RawDataSimulation::SimulateAnSPIPacket(uint16_t weldNumber, uint16_t packetIndex, uint8_t* buffer) const {
    PackUInt16(weldNumber, buffer);
    PackUInt16(packetIndex, buffer + 2);
    switch (mRawDataSampleRate ? mRawDataSampleRate() : 0xFF) {
        case 0:
            return packet1kHz(buffer);
        case 3:
            return packet10kHz(buffer);
        default:
            return 0;
    }
}

}  // namespace Quorvantine
