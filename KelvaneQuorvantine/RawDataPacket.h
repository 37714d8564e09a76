#pragma once
// The carrier board's raw-data packet: one tenth of a second of a weld, as one SPI block.
//
// Two layouts, told apart by the size: 626 bytes at 1 kHz (current and voltage 100 samples a
// tenth, then wire, gas and other 10 each) and 4226 bytes at 10 kHz (five 20 ms blocks of 812
// bytes, each with 200 current, 200 voltage and 2 samples of each slow channel). Any other size
// is read with the 1 kHz positions, provided it holds them (kMinimumPacketSize). Samples are
// u16 little-endian; the 28 features of the tenth follow them as f32 little-endian.
//
// The packet comes straight from a DMA block at any address: every field is assembled byte by
// byte, nothing is cast over it. Pure functions, any thread.

#include <cstdint>

#include "KelvaneQuorvantine/WeldFeatures.h"

// Samples to engineering units. Each reads the u16 at `sample` and multiplies it, as a float, by
// the channel's single-precision scale (below); raw values above 32767 give values above full
// scale (nothing clamps them).
float ConvertCurrent(const uint8_t* sample);  // amperes, 4000 at 32767
float ConvertVoltage(const uint8_t* sample);  // volts, 600 at 32767
float ConvertWire(const uint8_t* sample);     // the raw value
float ConvertGas(const uint8_t* sample);      // 200 at 32767
float ConvertOther(const uint8_t* sample);    // 50 at 32767

namespace Quorvantine {

constexpr int kRawPacketSize1kHz = 626;
constexpr int kRawPacketSize10kHz = 4226;
// Smallest packet that holds every field the bridge reads (the 1 kHz layout up to its features).
constexpr int kMinimumPacketSize = 576;

// The five analogue channels, in the order of the margins and accumulators.
enum class RawChannel : uint8_t { Current, Voltage, Wire, Gas, Other };
constexpr int kRawChannelCount = 5;

// Engineering units per raw count, indexed by RawChannel: 4000, 600, -, 200 and 50 at 32767.
constexpr float kRawChannelScale[kRawChannelCount] = {0.12207404f, 0.018311106f, 1.0f, 0.006103702f,
                                                      0.0015259255f};

// The u16 sample at `sample` times `scale`: what the Convert functions give, inline for scans.
inline float ScaledSample(const uint8_t* sample, float scale) {
    return static_cast<float>(static_cast<unsigned>(sample[0]) | (static_cast<unsigned>(sample[1]) << 8)) * scale;
}

// Where one channel's samples lie in a packet: `blocks` runs of `perBlock` samples, the first
// at `firstOffset`, each next run `blockStride` bytes on.
struct RawChannelLayout {
    int firstOffset;
    int perBlock;
    int blocks;
    int blockStride;
    int count() const { return perBlock * blocks; }
    // Byte offset of sample i (0 <= i < count()).
    int offsetOf(int i) const { return firstOffset + (i / perBlock) * blockStride + (i % perBlock) * 2; }
};

// A read-only view of one packet. `valid()` is false for a packet too short for its fields;
// nothing else may be asked of such a view.
class RawDataPacket {
  public:
    RawDataPacket(const uint8_t* data, int size);

    bool valid() const { return mData != nullptr && mSize >= kMinimumPacketSize; }
    bool is10kHz() const { return mSize == kRawPacketSize10kHz; }
    const uint8_t* data() const { return mData; }
    int size() const { return mSize; }

    uint16_t weldCount() const;
    uint16_t packetIndex() const;
    const RawChannelLayout& layout(RawChannel channel) const;
    const uint8_t* sample(RawChannel channel, int i) const { return mData + layout(channel).offsetOf(i); }
    int featureOffset() const { return is10kHz() ? 4064 : 464; }
    // The tenth's features, as the carrier computed them.
    FeatureSet features() const;

  private:
    const uint8_t* mData;
    int mSize;
};

}  // namespace Quorvantine
