#pragma once
// The carrier's raw-data packets, written for the simulated carrier on its own from the two
// layouts (u16 and f32 little-endian):
//   1 kHz, 626 bytes:  weld count, packet index, current 100 @4, voltage 100 @204, wire 10 @404,
//                      gas 10 @424, other 10 @444, 28 features @464, 50 unread bytes @576
//   10 kHz, 4226 bytes: weld count, packet index, five 812-byte blocks @4 + 812 k (current 200
//                      @+0, voltage 200 @+400, wire 2 @+800, gas 2 @+804, other 2 @+808),
//                      28 features @4064, 50 unread bytes @4176
// and the welds it plays: the bridge's simulation profile, and seeded waveforms with samples
// pushed past a limit at chosen places.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace Kelvane::test::carrierspi {

using Bytes = std::vector<uint8_t>;

enum class Rate { k1kHz, k10kHz };
enum class Channel { Current, Voltage, Wire, Gas, Other };
constexpr int kChannels = 5;

// Samples a tenth: 100 or 1000 for current and voltage, 10 for the others.
int samplesPerTenth(Rate rate, Channel channel);

// One tenth as raw samples, in time order per channel.
struct RawTenth {
    uint16_t weldCount = 0;
    uint16_t packetIndex = 0;
    std::array<std::vector<uint16_t>, kChannels> samples;
    std::array<float, 28> features{};
    std::vector<uint16_t>& of(Channel c) { return samples[static_cast<int>(c)]; }
    const std::vector<uint16_t>& of(Channel c) const { return samples[static_cast<int>(c)]; }
};

// The carrier's raw sample of a value in its channel's unit (amperes, volts, inches a minute, and
// the gas and other channels' own): the value times the channel's scale factor, rounded half up.
uint16_t rawSample(Channel channel, float value);

// The packet bytes of a tenth; its sample vectors must hold samplesPerTenth each.
Bytes writePacket(Rate rate, const RawTenth& tenth);

// The tenth of the bridge's simulated weld: current 300 A + 3 A a sample, voltage 20 V + 0.1 V
// a sample (10 kHz: each 20 ms block 60 A and 2 V higher), wire 400 + 20 a sample, gas 40 + 2,
// other 0, and its fixed feature set; encoded with the carrier's scale factors.
RawTenth simulationProfile(Rate rate, uint16_t weldCount, uint16_t packetIndex);

// The packet indices of a weld of `tenths` packets: `first` (0 or 1) counting up, 0xFFFF last.
std::vector<uint16_t> weldIndices(int tenths, uint16_t first);

enum class Waveform {
    Constant,          // a level with a little noise
    Pulse,             // peaks and background alternating, current and voltage together
    ShortCircuitDips,  // a level with short voltage drops and current rises at random places
};

// `count` samples of a channel set to `raw`, from sample `first` of tenth `tenth` on (running
// into the next tenths when they pass its end).
struct Excursion {
    Channel channel;
    int tenth;
    int first;
    int count;
    uint16_t raw;
};

struct WaveformOptions {
    Waveform shape = Waveform::Constant;
    uint32_t seed = 1;
    // Raw levels of the five channels and the noise amplitude (raw units) around them.
    std::array<uint16_t, kChannels> level{{2048, 1300, 400, 6500, 100}};
    uint16_t noise = 40;
    std::vector<Excursion> excursions;
};

// Tenth after tenth of one weld; the same options give the same weld.
class WaveformWeld {
  public:
    WaveformWeld(Rate rate, WaveformOptions options);
    RawTenth tenth(int number, uint16_t weldCount, uint16_t packetIndex);

  private:
    uint16_t sample(Channel channel, int tenth, int index);

    Rate mRate;
    WaveformOptions mOptions;
    std::mt19937 mRandom;
};

}  // namespace Kelvane::test::carrierspi
