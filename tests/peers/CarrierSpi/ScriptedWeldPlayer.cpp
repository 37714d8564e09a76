/*
 * Plays a scripted weld in real time: a thread waits for each tenth of arc to end, builds that
 * tenth with scriptedTenth, encodes it with writePacket and queues it on the carrier. The mutex
 * and condition variable carry the stop request into the waits and protect the count of welds
 * played. The carrier is held by reference, so it must outlive the player.
 */
#include "ScriptedWeldPlayer.h"

#include <pthread.h>

namespace Kelvane::test {

namespace carrierspi {

namespace {

// The gas channel's full scale: the script gives the gas flow as a share of it.
constexpr double kGasFullScale = 200;

}  // namespace

RawTenth scriptedTenth(Rate rate, const WeldScript& weld, uint16_t weldCount, uint16_t packetIndex) {
    RawTenth t;
    t.weldCount = weldCount;
    t.packetIndex = packetIndex;
    const auto amps = static_cast<float>(weld.amps), volts = static_cast<float>(weld.volts);
    const auto wire = static_cast<float>(weld.wireSpeedIpm), gasFlow = static_cast<float>(weld.gas * kGasFullScale);
    const uint16_t levels[kChannels] = {rawSample(Channel::Current, amps), rawSample(Channel::Voltage, volts),
                                        rawSample(Channel::Wire, wire), rawSample(Channel::Gas, gasFlow), 0};
    for (int c = 0; c < kChannels; ++c) {
        t.samples[c].assign(samplesPerTenth(rate, static_cast<Channel>(c)), levels[c]);
    }
    // A steady arc: every average, extreme, peak and background is the level itself, nothing
    // pulses or shorts; power input in kilowatts.
    t.features = {amps, 0,    amps, amps,        amps, amps, 0,    0,    volts, 0, volts, volts, volts, volts,
                  0,    amps * volts / 1000.0f, wire, 0,    wire, wire, gasFlow, 0, gasFlow, gasFlow, 0, 0, 0, 0};
    return t;
}

}  // namespace carrierspi

ScriptedWeldPlayer::ScriptedWeldPlayer(CarrierSpi& carrier, carrierspi::Rate rate, WeldScript weld,
                                       std::chrono::system_clock::time_point origin)
    : mCarrier(carrier), mRate(rate), mWeld(std::move(weld)), mOrigin(origin) {
    // The thread uses the mutex, the flag and the script at once, so it starts here in the body,
    // when the other members have been constructed.
    mThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "spi-welds");
        run();
    });
}

ScriptedWeldPlayer::~ScriptedWeldPlayer() { stop(); }

void ScriptedWeldPlayer::stop() {
    {
        // Set under the lock so that the waiting thread cannot miss it between testing the flag
        // and going to sleep. The lock is released before the join, because the thread needs it to
        // finish.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

int ScriptedWeldPlayer::weldsPlayed() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPlayed;
}

bool ScriptedWeldPlayer::waitUntil(std::chrono::system_clock::time_point at) {
    std::unique_lock<std::mutex> lock(mMutex);
    mWake.wait_until(lock, at, [this] { return mStopping; });
    return !mStopping;
}

void ScriptedWeldPlayer::run() {
    using namespace std::chrono;
    const auto tenth = milliseconds(100);
    const auto start = mOrigin + duration_cast<system_clock::duration>(microseconds(mWeld.start1us));
    const auto every = duration_cast<system_clock::duration>(microseconds(mWeld.every1us));
    for (uint64_t weld = 0;; ++weld) {
        const int tenths = static_cast<int>(mWeld.samplesOf(weld));
        const std::vector<uint16_t> indices = carrierspi::weldIndices(tenths, 1);
        // Worked out from the start for each weld, so that delays do not add up. With a start of 2
        // s and one weld every 10 s, weld 3 begins 32 s after the origin and its first packet is
        // due at 32.1 s.
        const auto arcOn = start + every * static_cast<int64_t>(weld);
        if (system_clock::now() <= arcOn + tenth) {
            for (int i = 0; i < tenths; ++i) {
                if (!waitUntil(arcOn + tenth * (i + 1))) {
                    return;
                }
                // A dropped tenth still uses up its index, so a receiver that joins in mid-weld
                // does not begin at 1.
                if (!mCarrier.lineRequested()) {
                    continue;
                }
                mCarrier.queueBlock(carrierspi::writePacket(
                    mRate, carrierspi::scriptedTenth(mRate, mWeld, static_cast<uint16_t>(weld + 1), indices[i])));
            }
            std::lock_guard<std::mutex> lock(mMutex);
            ++mPlayed;
        }
        if (mWeld.every1us == 0) {
            return;
        }
    }
}

}  // namespace Kelvane::test
