/*
 * Turns the raw bytes of a packet into engineering values and field positions. The packet size
 * picks one of two layout tables, the table gives a sample's byte offset, and a Convert function
 * scales the u16 found there. The view keeps only the pointer, so the buffer must outlive it.
 */
#include "KelvaneQuorvantine/RawDataPacket.h"

#include "KelvaneQuorvantine/BytePacking.h"

namespace {

using Quorvantine::RawChannelLayout;

// Indexed by RawChannel.
constexpr RawChannelLayout kLayout1kHz[Quorvantine::kRawChannelCount] = {
    {4, 100, 1, 0}, {204, 100, 1, 0}, {404, 10, 1, 0}, {424, 10, 1, 0}, {444, 10, 1, 0}};
// The stride is one block: 400 bytes of current, 400 of voltage and 4 for each slow channel, 812
// in all. Current sample 250 lies in block 1 at 4 + 812 + 50 * 2 = 916.
constexpr RawChannelLayout kLayout10kHz[Quorvantine::kRawChannelCount] = {
    {4, 200, 5, 812}, {404, 200, 5, 812}, {804, 2, 5, 812}, {808, 2, 5, 812}, {812, 2, 5, 812}};

inline float convert(const uint8_t* sample, Quorvantine::RawChannel channel) {
    return Quorvantine::ScaledSample(sample, Quorvantine::kRawChannelScale[static_cast<int>(channel)]);
}

}  // namespace

float ConvertCurrent(const uint8_t* sample) { return convert(sample, Quorvantine::RawChannel::Current); }
float ConvertVoltage(const uint8_t* sample) { return convert(sample, Quorvantine::RawChannel::Voltage); }
// The wire channel is unscaled: its factor 1.0f leaves every value as it is.
float ConvertWire(const uint8_t* sample) { return convert(sample, Quorvantine::RawChannel::Wire); }
float ConvertGas(const uint8_t* sample) { return convert(sample, Quorvantine::RawChannel::Gas); }
float ConvertOther(const uint8_t* sample) { return convert(sample, Quorvantine::RawChannel::Other); }

namespace Quorvantine {

RawDataPacket::RawDataPacket(const uint8_t* data, int size) : mData(data), mSize(size) {}

uint16_t RawDataPacket::weldCount() const { return GetUInt(mData[1], mData[0]); }

uint16_t RawDataPacket::packetIndex() const { return GetUInt(mData[3], mData[2]); }

const RawChannelLayout& RawDataPacket::layout(RawChannel channel) const {
    return (is10kHz() ? kLayout10kHz : kLayout1kHz)[static_cast<int>(channel)];
}

FeatureSet RawDataPacket::features() const {
    FeatureSet fS;
    const uint8_t* p = mData + featureOffset();
// The field list is also the wire order, so a reordered or inserted field shifts every later one.
#define QUORVANTINE_READ_FEATURE_(name) \
    fS.name = ConvertBytesToFloat(p);   \
    p += 4;
    QUORVANTINE_FEATURE_SET_FIELDS(QUORVANTINE_READ_FEATURE_)
#undef QUORVANTINE_READ_FEATURE_
    return fS;
}

}  // namespace Quorvantine
