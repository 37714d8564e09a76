/*
 * Plays the whole machine behind its router: it takes in the module's datagrams and returns the
 * ones to send, with the time supplied by the caller. onDatagram records and decodes a datagram,
 * hands it to the router or to the nodes behind it according to its type, and then runs tick. tick
 * adds the broadcasts and delayed answers that are due and empties the queue. Outgoing bytes all
 * pass through mPending, which is held back until the module's endpoint is known.
 */
#include "MachineSimulator.h"

#include <algorithm>
#include <cstdio>

namespace Kelvane::test {

std::string MachineEndpoint::text() const {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF, port);
    return buffer;
}

std::optional<MachineEndpoint> parseMachineEndpoint(const std::string& text) {
    unsigned a, b, c, d, port;
    char extra;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &extra) != 5 || a > 255 ||
        b > 255 || c > 255 || d > 255 || port > 65535) {
        return std::nullopt;
    }
    return MachineEndpoint{(a << 24) | (b << 16) | (c << 8) | d, static_cast<uint16_t>(port)};
}

namespace {

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t getLe(const std::vector<uint8_t>& in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        value = (value << 8) | in[at + i];
    }
    return value;
}

// A node's serial halves from its MAC: high = bytes 0-1, low = bytes 2-5 (big-endian numbers).
std::array<uint8_t, 6> macOfSerial(uint32_t low, uint16_t high) {
    // For example, high 0x0011 and low 0x22334455 give 00 11 22 33 44 55.
    return {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),     static_cast<uint8_t>(low >> 24),
            static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
}

}  // namespace

// Wraps one frame in a datagram under the router's MAC, unless the caller passes another serial.
// The payload size stays unset, so the encoder writes the real one, and the datagram ID comes from
// the options.
std::vector<uint8_t> MachineSimulator::fromRouter(uint8_t type, uint8_t source, uint8_t target,
                                                  uint8_t command, std::vector<uint8_t> payload,
                                                  const std::array<uint8_t, 6>* serial) const {
    MachineDatagram d;
    d.networkSerial = serial != nullptr ? *serial : mOptions.router.mac;
    d.datagramId = mOptions.router.datagramId;
    d.type = type;
    d.source = source;
    d.target = target;
    d.command = command;
    d.payload = std::move(payload);
    return encodeMachineDatagram(d);
}

std::vector<MachineSimulator::Outgoing> MachineSimulator::onDatagram(const MachineEndpoint& source,
                                                                     const std::vector<uint8_t>& bytes) {
    // Recorded before decoding, so malformed datagrams are kept as well.
    mReceived.push_back({mNow1us, source, bytes});
    if (!mOptions.module) {
        // With no module configured, the first sender becomes the module, even if its datagram
        // does not decode. Later senders do not replace it.
        mOptions.module = source;
    }
    const auto d = decodeMachineDatagram(bytes.data(), bytes.size());
    // Returns without running tick, so whatever is already queued waits for the next call.
    if (!d || d->datagramId != kMachineDatagramId) {
        return {};
    }
    // Bit 0x80 marks traffic with the router itself. There, 0x80 alone is a broadcast and bit 0x40
    // an answer, and neither is passed on as a command.
    if ((d->type & 0x80) == 0) {
        onSystemFrame(*d);
    } else if (mOptions.router.enabled && !mOptions.router.silent && d->type != 0x80 &&
               (d->type & 0x40) == 0) {
        onRouterCommand(*d);
    }
    // Running tick at the unchanged time returns the answers just queued from this same call.
    return tick(mNow1us);
}

void MachineSimulator::onRouterCommand(const MachineDatagram& d) {
    const RouterRole& r = mOptions.router;
    // 0xC0 marks a router answer, and the low six bits repeat the request's tag plus the offset,
    // wrapping at 64: tag 63 with offset 1 gives 0xC0.
    const uint8_t replyType = static_cast<uint8_t>(0xC0 | (((d.type & 0x3F) + r.tagOffset) & 0x3F));
    switch (d.command) {
        case 0:  // echo
            if (d.target == 0) {
                mPending.push_back(fromRouter(replyType, r.replySource, d.source, 0, d.payload));
            }
            break;
        case 2:  // address
            if (r.answerAddress) {
                // Kept because uiSendCommand addresses the module by it. The answer already goes
                // to the new address, not to the one the request came from.
                mModuleAddress = r.assignAddress;
                mPending.push_back(fromRouter(replyType, r.replySource, r.assignAddress, 2, {}));
            }
            break;
        case 3: {  // system ID
            // Six serial bytes and an ID byte are needed; a shorter request gets no answer. The
            // request's own ID byte is not read, as the answer carries the ID chosen below.
            if (d.payload.size() < 7) {
                break;
            }
            const uint32_t low = getLe(d.payload, 0, 4);
            const uint16_t high = static_cast<uint16_t>(getLe(d.payload, 4, 2));
            const auto mac = macOfSerial(low, high);
            uint8_t id = r.assignId;
            bool other = false;
            // A serial listed for another node gets that node's ID and is answered even with
            // answerSystemId off. Any other serial is taken as the module's own and kept in
            // mModuleMac.
            for (const auto& [nodeId, nodeMac] : r.otherNodes) {
                if (nodeMac == mac) {
                    id = nodeId;
                    other = true;
                }
            }
            if (!other) {
                mModuleMac = mac;
                if (!r.answerSystemId) {
                    break;
                }
            }
            std::vector<uint8_t> payload;
            putLe(payload, low, 4);
            putLe(payload, high, 2);
            payload.push_back(id);
            mPending.push_back(fromRouter(replyType, r.replySource, d.source, 3, std::move(payload)));
            break;
        }
        default:
            break;
    }
}

void MachineSimulator::onSystemFrame(const MachineDatagram& d) {
    // Sized once, then filled: GCC 12 at -O3 reads the payload's insert into a vector made from the
    // four header bytes as a copy past their end (a false -Warray-bounds).
    std::vector<uint8_t> frame(4 + d.payload.size());
    frame[0] = d.type;
    frame[1] = d.source;
    frame[2] = d.target;
    frame[3] = d.command;
    std::copy(d.payload.begin(), d.payload.end(), frame.begin() + 4);
    mSystemFrames.push_back(frame);
    recordModuleWords(mOptions.moduleWords, frame, mNow1us);
    // Returning from this call does not end the handling: the master, constants and power source
    // tests below still see the same frame.
    onNodeFrame(frame);
    const MasterRole& m = mOptions.master;
    // Types 0x00 and 0x40 have no tag and expect no answer, and bit 0x40 marks an answer. With bit
    // 0x80 already ruled out by onDatagram, commands are types 1 to 63.
    const bool command = d.type != 0x00 && d.type != 0x40 && (d.type & 0x40) == 0;
    // The master answers the network query addressed to it: ping and serial.
    if (m.enabled && !m.silent && command && d.target == 0 && d.command == 2 && !d.payload.empty()) {
        // The answer repeats the query byte. Query 0 gets nothing more, query 1 adds the serial
        // with its low half first: 00 11 22 33 44 55 goes out as 55 44 33 22 11 00. Other queries
        // end here unanswered.
        std::vector<uint8_t> payload = {d.payload[0]};
        if (d.payload[0] == 1) {
            putLe(payload,
                  (static_cast<uint32_t>(m.serial[2]) << 24) | (m.serial[3] << 16) | (m.serial[4] << 8) |
                      m.serial[5],
                  4);
            putLe(payload, static_cast<uint32_t>((m.serial[0] << 8) | m.serial[1]), 2);
        } else if (d.payload[0] != 0) {
            return;
        }
        std::vector<uint8_t> response = {static_cast<uint8_t>((d.type & 0x3F) | 0x40), 0, d.source, 2};
        response.insert(response.end(), payload.begin(), payload.end());
        sendSystemFrame(response);
        return;
    }
    const auto constants = mOptions.nodeConstants.find(d.target);
    // A node listed in nodeConstants answers the constants request itself. The return keeps an
    // entry for node 0 from being answered a second time by the power source.
    if (command && constants != mOptions.nodeConstants.end() && d.command == 3 && !d.payload.empty() &&
        d.payload[0] == 1) {
        std::vector<uint8_t> response = {static_cast<uint8_t>((d.type & 0x3F) | 0x40), d.target, d.source, 3};
        for (const auto& [token, value] : constants->second) {
            putLe(response, token, 2);
            putLe(response, value, 2);
        }
        sendSystemFrame(response);
        return;
    }
    // Element requests belong to node 0's element server when it runs.
    const bool elementRequest = mOptions.power.enabled && (d.command == 30 || d.command == 31);
    // Element requests were handled in onNodeFrame and would otherwise be answered twice. Command
    // 2 is left to the master, so it stays unanswered when the master is silent.
    if (command && d.target == 0 && d.command != 2 && !elementRequest) {
        if (auto answer = answerPowerSourceCommand(mOptions.powerSource, frame)) {
            // The answer waits here until tick reaches its time. With a latency of 0 it still
            // leaves in the same onDatagram call, because tick runs afterwards and accepts an
            // equal time.
            mDelayed.emplace_back(mNow1us + mOptions.powerSource.latency1us, std::move(*answer));
        }
    }
}

void MachineSimulator::onNodeFrame(const SystemFrame& frame) {
    const uint8_t type = frame[0], source = frame[1], target = frame[2], command = frame[3];
    const std::vector<uint8_t> payload(frame.begin() + 4, frame.end());
    const bool direct = type != 0x00 && type != 0x40;
    const bool isCommand = direct && (type & 0x40) == 0;
    const uint8_t replyType = static_cast<uint8_t>((type & 0x3F) | 0x40);
    MediaNodeRole& media = mOptions.media;
    if (media.enabled && isCommand && target == media.node && command == 38) {
        media.commandTimes1us.push_back(mNow1us);
        const auto answer = answerFileCommand(media, payload);
        if (!answer.empty()) {
            // Tag 0 would turn the answer into a broadcast, so the offset wraps within 1 to 63:
            // tag 63 with offset 1 gives (63 + 1 - 1) % 63 + 1 = 1, and offset 0 leaves the tag
            // alone.
            SystemFrame reply = {
                static_cast<uint8_t>((((type & 0x3F) + media.tagOffset - 1) % 63 + 1) | 0x40),
                media.replySource, source, 38};
            reply.insert(reply.end(), answer.begin(), answer.end());
            sendSystemFrame(reply);
        }
        return;
    }
    ElementServerRole& power = mOptions.power;
    if (power.enabled && isCommand && target == 0 && (command == 30 || command == 31)) {
        power.requests.push_back(frame);
        // Silence holds back only the answer: the request is recorded and a Set still stores its
        // values.
        const auto answer = answerElementCommand(power, command, payload);
        if (!power.silent && !answer.empty()) {
            SystemFrame reply = {replyType, 0, source, command};
            reply.insert(reply.end(), answer.begin(), answer.end());
            sendSystemFrame(reply);
        }
        return;
    }
    // The loop does not stop at a match, so several interfaces with the same node number each
    // receive the frame.
    for (UiNodeRole& ui : mOptions.uis) {
        if (!ui.enabled || !direct || target != ui.node) {
            continue;
        }
        if (isCommand && command == 36) {
            ui.interfaceEvents.push_back(payload);
            if (mOptions.powerSource.enabled && mOptions.powerSource.buttonEvent)
                mOptions.powerSource.buttonEvent(payload);
            if (ui.answerInterface) {
                sendSystemFrame({replyType, ui.node, source, 36});
            }
        } else if (!isCommand) {
            ui.answers.push_back(frame);
        }
    }
}

void MachineSimulator::uiSendCommand(size_t index, uint8_t command, const std::vector<uint8_t>& payload) {
    UiNodeRole& ui = mOptions.uis.at(index);
    // The tag runs from 1 to 63 and back to 1. It skips 0, which would make the command a
    // broadcast.
    ui.tag = static_cast<uint8_t>(ui.tag >= 63 ? 1 : ui.tag + 1);
    SystemFrame frame = {ui.tag, ui.node, mModuleAddress, command};
    frame.insert(frame.end(), payload.begin(), payload.end());
    sendSystemFrame(frame);
}

// Queues a frame for the next tick to hand out. One shorter than its four-byte header is dropped
// without notice.
void MachineSimulator::sendSystemFrame(const std::vector<uint8_t>& frame) {
    if (frame.size() < 4) {
        return;
    }
    mPending.push_back(fromRouter(frame[0], frame[1], frame[2], frame[3],
                                  std::vector<uint8_t>(frame.begin() + 4, frame.end())));
}

std::vector<MachineSimulator::Outgoing> MachineSimulator::tick(uint64_t now1us) {
    mNow1us = now1us;
    // The hook runs before anything is built, so the options it changes and the frames it queues
    // take effect in this tick.
    if (mOptions.onTick) mOptions.onTick(*this, now1us);
    const RouterRole& r = mOptions.router;
    if (r.enabled && !r.silent && now1us >= mNextRouterStatus1us) {
        mPending.push_back(fromRouter(0x80, 0, 0, 1, {r.flags, r.routerClass, r.nodeCount, r.parent}));
        // Counted from now and not from the missed due time, so a late tick sends one status
        // instead of a burst to catch up.
        mNextRouterStatus1us = now1us + r.statusPeriod1us;
    }
    const MasterRole& m = mOptions.master;
    if (m.enabled && !m.silent && now1us >= mNextMasterStatus1us) {
        // Without the extended form the lock byte goes out as 0 and the payload ends after the
        // serial.
        std::vector<uint8_t> payload = {m.status, m.idCount, m.resetCount, m.extended ? m.lock : uint8_t{0}};
        payload.insert(payload.end(), m.serial.begin(), m.serial.end());
        if (m.extended) {
            payload.push_back(m.mediaFlags);
            payload.push_back(m.mediaNode);
            payload.insert(payload.end(), 8, 0);  // the master's time: not kept
        }
        sendSystemFrame([&] {
            std::vector<uint8_t> frame = {0x00, 0, m.masterClass, 1};
            frame.insert(frame.end(), payload.begin(), payload.end());
            return frame;
        }());
        mNextMasterStatus1us = now1us + m.statusPeriod1us;
    }
    for (UiNodeRole& ui : mOptions.uis) {
        if (ui.enabled && ui.broadcasting && now1us >= ui.nextDisplay1us) {
            SystemFrame frame = {0x00, ui.node, ui.uiClass, 97};
            const auto display = encodeUiDisplay(ui);
            frame.insert(frame.end(), display.begin(), display.end());
            sendSystemFrame(frame);
            ui.nextDisplay1us = now1us + ui.displayPeriod1us;
        }
    }
    for (auto& b : mOptions.broadcasters) {
        if (!b.enabled || now1us < b.next1us) {
            continue;
        }
        std::vector<uint8_t> frame = {0x00, b.node, b.nodeClass, b.command};
        const auto payload = encodeControl16Payload(b.stepNode, b.stepMode, b.stepCommand, b.pairs);
        frame.insert(frame.end(), payload.begin(), payload.end());
        sendSystemFrame(frame);
        b.next1us = now1us + b.period1us;
    }
    for (const auto& frame : moduleWordsBursts(mOptions.moduleWords, now1us)) {
        sendSystemFrame(frame);
    }
    // Due answers leave in the order they were queued, not by due time. erase returns the next
    // element, so the iterator is advanced only when nothing was removed.
    for (auto it = mDelayed.begin(); it != mDelayed.end();) {
        if (it->first <= now1us) {
            sendSystemFrame(it->second);
            it = mDelayed.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<Outgoing> out;
    // Until an endpoint is known the queue is kept, and it then goes out in its original order.
    if (mOptions.module) {
        for (auto& bytes : mPending) {
            out.push_back({*mOptions.module, std::move(bytes)});
        }
        mPending.clear();
    }
    return out;
}

// Queues the bytes as they are, without adding a head or checking them, so a test can also send a
// malformed datagram. They leave with the next tick.
void MachineSimulator::send(std::vector<uint8_t> bytes) { mPending.push_back(std::move(bytes)); }

}  // namespace Kelvane::test
