/*
 * Plays the carrier's end of a serial line on a thread of its own. Each pass of run() moves due
 * answers and heartbeats into the output queue, waits in poll, feeds what was read to the decoder
 * and writes queued bytes. A decoded frame goes through onFrame to the first rule that fits, whose
 * answer is scheduled and leaves in a later pass. Test threads change or read the shared state
 * under mMutex, and an eventfd ends the poll early when a change should take effect at once.
 */
#include "CarrierSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Kelvane::test {

namespace {

constexpr uint8_t kNack = 0;
constexpr uint8_t kAck = 1;
constexpr uint8_t kHeartbeat = 9;
constexpr uint8_t kBusy = 16;

}  // namespace

CarrierSimulator::CarrierSimulator() : CarrierSimulator(Options()) {}

CarrierSimulator::CarrierSimulator(Options options) : mOptions(std::move(options)) {
    char name[128] = {};
    if (::openpty(&mMaster, &mSlave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    }
    mSlavePath = name;
    // A terminal starts out echoing input, translating line ends and holding bytes back until a
    // line is complete, which would spoil binary frames. Raw mode turns that off.
    struct termios raw{};
    ::tcgetattr(mSlave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(mSlave, TCSANOW, &raw);
    ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    mWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mNextHeartbeat = Clock::now() + mOptions.heartbeatPeriod;
    // The thread starts last because run() uses the descriptors and the heartbeat time at once.
    mThread = std::thread([this] { run(); });
}

// The flag is set before the wake so that the thread finds it when poll returns. The descriptors
// are closed only after the join, since the thread polls them until it ends.
CarrierSimulator::~CarrierSimulator() {
    mStop = true;
    wake();
    if (mThread.joinable()) {
        mThread.join();
    }
    ::close(mWake);
    ::close(mSlave);
    ::close(mMaster);
}

// An eventfd adds up what is written to it, so several wakes before the thread reads it merge into
// one.
void CarrierSimulator::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(mWake, &one, sizeof(one));
}

// No wake is needed, as rules are consulted only when a frame arrives. The stored copy is the one
// whose `times` counts down; the caller's rule does not change.
void CarrierSimulator::addRule(const Rule& rule) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRules.push_back(rule);
}

void CarrierSimulator::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSilent = silent;
}

// The wake matters: a poll already under way still watches for input and has to be set up again
// without it. It comes after the lock is released so the thread does not wake only to wait for the
// mutex.
void CarrierSimulator::pauseReads(Ms duration) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReadsPausedUntil = Clock::now() + duration;
    }
    wake();
}

// The next heartbeat is counted from this call, not from the previous one. A period of 0 stops the
// periodic heartbeats.
void CarrierSimulator::setHeartbeatPeriod(Ms period) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOptions.heartbeatPeriod = period;
        mNextHeartbeat = Clock::now() + period;
    }
    wake();
}

// Takes no lock because answer() and run() call it with mMutex held, and locking again would
// deadlock. The two fields it reads do not change after construction. A HAL version of 8 with comm
// type 0 gives 08 00 00 00 00 00.
std::vector<uint8_t> CarrierSimulator::heartbeatPayload() const {
    return {static_cast<uint8_t>(mOptions.halVersion & 0xFF), static_cast<uint8_t>(mOptions.halVersion >> 8),
            static_cast<uint8_t>(mOptions.commType & 0xFF), static_cast<uint8_t>(mOptions.commType >> 8), 0, 0};
}

void CarrierSimulator::sendFrame(uint8_t command, const std::vector<uint8_t>& payload) {
    sendRaw(encodeFrame(command, payload));
}

void CarrierSimulator::sendRaw(const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOut.insert(mOut.end(), bytes.begin(), bytes.end());
    }
    wake();
}

std::vector<CarrierSimulator::Received> CarrierSimulator::received() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

std::vector<CarrierSimulator::Received> CarrierSimulator::receivedOf(uint8_t command) const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Received> out;
    for (const auto& r : mReceived) {
        if (r.frame.command == command) {
            out.push_back(r);
        }
    }
    return out;
}

size_t CarrierSimulator::badFrames() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBadFrames;
}

// The count of bad frames is kept; only the list behind received() and the waits starts afresh.
void CarrierSimulator::clearReceived() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.clear();
}

// The predicate runs with mMutex held, so it must not call received() or another method that
// locks. It is tried before any waiting, so a condition already met returns true at once.
bool CarrierSimulator::waitUntil(const std::function<bool(const std::vector<Received>&)>& predicate,
                                 Ms timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return predicate(mReceived); });
}

// Counts all frames of this command since the last clearReceived(), including those that came
// before the call, and more than `count` also satisfies it.
bool CarrierSimulator::waitForCount(uint8_t command, size_t count, Ms timeout) const {
    return waitUntil(
        [&](const std::vector<Received>& frames) {
            return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const Received& r) {
                       return r.frame.command == command;
                   })) >= count;
        },
        timeout);
}

std::vector<uint8_t> CarrierSimulator::normalAnswer(uint8_t command) const {
    std::vector<uint8_t> data;
    switch (command) {
        case 7: data.assign(mOptions.bootloaderVersion.begin(), mOptions.bootloaderVersion.end()); break;
        case 8: data.assign(mOptions.appVersion.begin(), mOptions.appVersion.end()); break;
        case 50: data = {mOptions.boardRevision}; break;
        case 13: {
            // The float's bits are copied as they are and sent low byte first: 12.5 is 0x41480000
            // and goes out as 00 00 48 41.
            uint32_t bits = 0;
            std::memcpy(&bits, &mOptions.batteryVolts, sizeof(bits));
            data = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
                    static_cast<uint8_t>(bits >> 24)};
            break;
        }
        case 15: data = mOptions.rtc; break;
        default: break;
    }
    return encodeFrame(kAck, data);
}

// Called with mMutex held. Kept in the order they fall due (those due together in the order
// scheduled): when the thread runs late, everything past due goes out at once, and an answer must
// still come before what the carrier sends after it.
void CarrierSimulator::schedule(Clock::time_point due, std::vector<uint8_t> bytes) {
    // upper_bound stops behind entries with the same due time; lower_bound would put a new one
    // ahead of them and reverse their order.
    const auto later = std::upper_bound(mScheduled.begin(), mScheduled.end(), due,
                                        [](Clock::time_point at, const auto& item) { return at < item.first; });
    mScheduled.emplace(later, due, std::move(bytes));
}

// Called with mMutex held.
void CarrierSimulator::answer(uint8_t command, const Rule& rule, Clock::time_point now) {
    if (!rule.after.empty() && rule.reply != Reply::Silence) {
        schedule(now + rule.afterDelay, rule.after);
    }
    switch (rule.reply) {
        case Reply::Ack: schedule(now, normalAnswer(command)); break;
        case Reply::AckWith: schedule(now, encodeFrame(kAck, rule.data)); break;
        case Reply::Silence: break;
        case Reply::Nack: schedule(now, encodeFrame(kNack, {rule.reason})); break;
        case Reply::BusyThenAck: {
            // With busyCount 2 and a delay of 100 ms, Nacks fall due at 0 and 100 ms and the
            // normal answer at 200 ms. A busyCount of 0 leaves just the answer, at once.
            auto at = now;
            for (int i = 0; i < rule.busyCount; ++i) {
                schedule(at, encodeFrame(kNack, {kBusy}));
                at += rule.delay;
            }
            schedule(at, normalAnswer(command));
            break;
        }
        case Reply::HeartbeatThenAck: {
            // Both frames form one scheduled entry, so nothing else can slip in between them.
            auto bytes = encodeFrame(kHeartbeat, heartbeatPayload());
            auto ack = normalAnswer(command);
            bytes.insert(bytes.end(), ack.begin(), ack.end());
            schedule(now, std::move(bytes));
            break;
        }
        case Reply::Raw: schedule(now, rule.data); break;
        case Reply::DelayedAck: schedule(now + rule.delay, normalAnswer(command)); break;
        case Reply::AckThenRestart:
            schedule(now, normalAnswer(command));
            // The first heartbeat after the restart is scheduled by hand, so it comes even when
            // periodic heartbeats are off. With a delay of 500 ms and a period of 1000 ms,
            // heartbeats fall due at 500 and 1500 ms.
            mHeartbeatsPausedUntil = now + rule.delay;
            schedule(now + rule.delay, encodeFrame(kHeartbeat, heartbeatPayload()));
            mNextHeartbeat = now + rule.delay + mOptions.heartbeatPeriod;
            break;
    }
}

void CarrierSimulator::onFrame(const CarrierFrame& frame) {
    const auto now = Clock::now();
    Received record{frame, now};
    // The callback runs before the lock is taken, so it may call the simulator's own methods. The
    // frame is not yet in received() at that point.
    if (mOptions.onFrame) {
        mOptions.onFrame(record);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mReceived.push_back(record);
    // A waiter cannot go on until this function releases the lock, by which time the answer is
    // already chosen. A rule added after the wait therefore applies to later frames only.
    mChanged.notify_all();
    // Frames that arrive during silence are recorded but use up no rule.
    if (frame.command == kAck || frame.command == kNack || mSilent) {
        return;
    }
    for (auto& rule : mRules) {
        // Spent rules are passed over, so two rules for one command with `times` 1 answer its
        // first and second frame in turn. A rule with -1 is never spent and hides later rules for
        // the same command.
        if (rule.command == frame.command && rule.times != 0) {
            if (rule.times > 0) {
                --rule.times;
            }
            answer(frame.command, rule, now);
            return;
        }
    }
    Rule normal;
    normal.command = frame.command;
    answer(frame.command, normal, now);
}

void CarrierSimulator::run() {
    pthread_setname_np(pthread_self(), "carrier-sim");
    while (!mStop) {
        const auto now = Clock::now();
        // The 50 ms ceiling lets the loop notice changes made without a wake, such as setSilent().
        auto nextDue = now + Ms(50);
        bool readsPaused = false;
        bool haveOutput = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto it = mScheduled.begin(); it != mScheduled.end();) {
                if (it->first <= now) {
                    mOut.insert(mOut.end(), it->second.begin(), it->second.end());
                    it = mScheduled.erase(it);
                } else {
                    nextDue = std::min(nextDue, it->first);
                    ++it;
                }
            }
            if (mOptions.heartbeatPeriod.count() > 0 && !mSilent) {
                if (now >= mNextHeartbeat && now >= mHeartbeatsPausedUntil) {
                    const auto bytes = encodeFrame(kHeartbeat, heartbeatPayload());
                    mOut.insert(mOut.end(), bytes.begin(), bytes.end());
                    // Counting from now rather than from the missed time keeps a late thread from
                    // sending a burst of heartbeats to catch up.
                    mNextHeartbeat = now + mOptions.heartbeatPeriod;
                }
                // Both times must have passed before a heartbeat may go, so the later one decides
                // when to wake.
                nextDue = std::min(nextDue, std::max(mNextHeartbeat, mHeartbeatsPausedUntil));
            }
            readsPaused = now < mReadsPausedUntil;
            if (readsPaused) {
                nextDue = std::min(nextDue, mReadsPausedUntil);
            }
            haveOutput = !mOut.empty();
        }

        // POLLOUT is asked for only when bytes are waiting; an idle line is nearly always
        // writable, and poll would return at once on every pass.
        struct pollfd fds[2] = {{mWake, POLLIN, 0},
                                {mMaster, static_cast<short>((readsPaused ? 0 : POLLIN) | (haveOutput ? POLLOUT : 0)), 0}};
        // The cast drops fractions, so 0.4 ms becomes 0. The lower bound of 1 below prevents
        // spinning on that, and also a negative time-out, which would make poll wait without
        // limit.
        const auto waitMs = std::chrono::duration_cast<Ms>(nextDue - now).count();
        ::poll(fds, 2, static_cast<int>(std::max<int64_t>(1, waitMs)));

        if ((fds[0].revents & POLLIN) != 0) {
            // Reading resets the counter; left as it is, it would end every later poll
            // immediately.
            uint64_t count = 0;
            [[maybe_unused]] ssize_t ignored = ::read(mWake, &count, sizeof(count));
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint8_t buffer[4096];
            const ssize_t n = ::read(mMaster, buffer, sizeof(buffer));
            // A failed read returns -1, and the loop then does nothing. A frame split over several
            // reads is no trouble, since mDecoder keeps the partial one.
            for (ssize_t i = 0; i < n; ++i) {
                CarrierFrame frame;
                const auto event = mDecoder.feed(buffer[i], frame);
                if (event == FrameDecoder::Event::Frame) {
                    onFrame(frame);
                } else if (event != FrameDecoder::Event::None) {
                    std::lock_guard<std::mutex> lock(mMutex);
                    ++mBadFrames;
                    mChanged.notify_all();
                    if (!mSilent) {
                        const uint8_t reason = event == FrameDecoder::Event::BadHeaderCrc ? 1 : 2;
                        schedule(Clock::now(), encodeFrame(kNack, {reason}));
                    }
                }
            }
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            std::vector<uint8_t> chunk;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // The chunk is copied so that the write happens without the lock. Other threads
                // only append to mOut, so its front still matches the chunk afterwards.
                chunk.assign(mOut.begin(), mOut.begin() + static_cast<long>(std::min<size_t>(mOut.size(), 4096)));
            }
            const ssize_t n = ::write(mMaster, chunk.data(), chunk.size());
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mMutex);
                // Only what was accepted is removed: if 1000 of 4096 bytes went out, the other
                // 3096 lead the next write. A failed write removes nothing and is tried again.
                mOut.erase(mOut.begin(), mOut.begin() + n);
            }
        }
    }
}

}  // namespace Kelvane::test
