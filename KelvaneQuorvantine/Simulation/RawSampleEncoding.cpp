/*
 * Scales engineering values to 16-bit samples and lays out words and floats byte by byte. The
 * sample packers differ only in their factor and share packScaled(), which ends in PackUInt16().
 */
#include "KelvaneQuorvantine/Simulation/RawSampleEncoding.h"

#include <cmath>
#include <cstring>

namespace {

// 300 A times 8.19175 is 2457.525; adding 0.5 and truncating gives 2458, or 0x099A, stored as 9A
// 09.
void packScaled(float value, float factor, uint8_t* pBYTE) {
    const double rounded = static_cast<double>(value * factor) + 0.5;
    // The truncation is only defined inside the int32 range; NaN has no value at all.
    int32_t whole = 0;
    // NaN fails both comparisons and the test below, so it is stored as 0.
    if (rounded >= 2147483647.0) {
        whole = INT32_MAX;
    } else if (rounded <= -2147483648.0) {
        whole = INT32_MIN;
    } else if (!std::isnan(rounded)) {
        whole = static_cast<int32_t>(rounded);
    }
    PackUInt16(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu), pBYTE);
}

}  // namespace

uint8_t GetLSB(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t GetMSB(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

void PackUInt16(uint16_t value, uint8_t* pBYTE) {
    pBYTE[0] = GetLSB(value);
    pBYTE[1] = GetMSB(value);
}

void PackFloatPoint(float value, uint8_t* pBYTE) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Shifting the bits, not copying memory, keeps the order the same on any host: 1.0f gives 00
    // 00 80 3F.
    for (int i = 0; i < 4; ++i) {
        pBYTE[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

void PackRawCurrentPoint(float amps, uint8_t* pBYTE) { packScaled(amps, 8.19175f, pBYTE); }
void PackRawVoltagePoint(float volts, uint8_t* pBYTE) { packScaled(volts, 54.611668f, pBYTE); }
void PackRawWirePoint(float wireSpeed, uint8_t* pBYTE) { packScaled(wireSpeed, 1.0f, pBYTE); }
void PackRawGasPoint(float gasFlow, uint8_t* pBYTE) { packScaled(gasFlow, 163.835f, pBYTE); }
void PackRawAuxPoint(float auxiliary, uint8_t* pBYTE) { packScaled(auxiliary, 655.34f, pBYTE); }
