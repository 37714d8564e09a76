/*
 * Produces the payloads of the simulated nodes: file answers from an in-memory store, element
 * answers from maps keyed by token, and the display a user interface broadcasts. The public
 * functions work on a role struct that the caller owns; it holds both a test's script, such as
 * busy and failure counts, and the state kept between calls, such as open handles and slot values.
 * Payloads come and go without the frame header, and an empty answer means that nothing is to be
 * sent.
 */
#include "MachineNodes.h"

#include <algorithm>
#include <utility>

namespace Kelvane::test {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

uint32_t get(const std::vector<uint8_t>& in, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        value = (value << 8) | in[at + i];
    }
    return value;
}

constexpr uint16_t kOpen = 1810, kClose = 1809, kRead = 1812;
constexpr uint16_t kModeRead = 1793, kModeSize = 1796;
constexpr uint8_t kBusy = 6, kFile = 31, kRequest = 26;
constexpr uint16_t kVirtualSlotToken = 1122;  // a memory slot's own number

// The code sits in byte 2, where fileAnswer writes 0, so that byte tells an error from a success.
std::vector<uint8_t> fileError(uint16_t action, uint8_t code) {
    std::vector<uint8_t> out;
    put16(out, action);
    out.push_back(code);
    out.push_back(0);
    return out;
}

std::vector<uint8_t> fileAnswer(uint16_t action, uint32_t position, uint32_t size) {
    std::vector<uint8_t> out;
    put16(out, action);
    put16(out, 0);
    put32(out, position);
    put32(out, size);
    return out;
}

}  // namespace

std::vector<uint8_t> encodeUiDisplay(const UiNodeRole& ui) {
    std::vector<uint8_t> out = {ui.displayNode, ui.changeCounter};
    put16(out, 6977);
    put16(out, ui.status1Flags);
    // The meters start at byte 40, so the fields between the flags and that point are sent as
    // zeros.
    while (out.size() < 40) {
        out.push_back(0);
    }
    for (int meter = 0; meter < 2; meter++) {
        put16(out, 4);    // token
        put16(out, 100);  // value
        put16(out, 513);  // unit
        put16(out, 0);    // adjust
        out.insert(out.end(), {'U', 'I', ' ', ' '});
    }
    // The content is 40 + 2 * 12 = 64 bytes. frameSize cuts it or extends it with zeros, but at
    // least 4 bytes remain.
    out.resize(std::max<size_t>(ui.frameSize, 4), 0);
    return out;
}

std::vector<uint8_t> answerFileCommand(MediaNodeRole& media, const std::vector<uint8_t>& payload) {
    // Recorded before any test, so silent, short and refused requests are listed too.
    media.commands.push_back(payload);
    if (media.silent) {
        return {};
    }
    if (payload.size() < 12) {
        return fileError(payload.size() >= 2 ? static_cast<uint16_t>(get(payload, 0, 2)) : 0, kRequest);
    }
    const uint16_t action = static_cast<uint16_t>(get(payload, 0, 2));
    const uint16_t dataSize = static_cast<uint16_t>(get(payload, 2, 2));
    const uint32_t handle = get(payload, 4, 4);
    const uint32_t offset = get(payload, 8, 4);
    std::map<uint32_t, std::string>& open = media.open;
    if (action == kOpen) {
        // Busy is tested before the name, so even an OPEN of a missing file uses up one of the
        // busy answers.
        if (media.busyOpens > 0) {
            media.busyOpens--;
            return fileError(action, kBusy);
        }
        // The declared length is cut to the bytes that arrived. The name must match a stored one
        // exactly, so a zero byte counted in dataSize would be part of it.
        const std::string name(payload.begin() + 12,
                               payload.begin() + 12 + std::min<size_t>(dataSize, payload.size() - 12));
        const auto file = media.files.find(name);
        // In an OPEN the handle field carries the mode. kModeSize reports the file's size with
        // handle 0 and opens nothing; kModeRead hands out a new handle.
        if (file == media.files.end() || (handle != kModeRead && handle != kModeSize)) {
            return fileError(action, kFile);
        }
        uint32_t newHandle = 0;
        if (handle == kModeRead) {
            newHandle = media.nextHandle++;
            open[newHandle] = name;
        }
        return fileAnswer(action, newHandle, static_cast<uint32_t>(file->second.size()));
    }
    const auto known = open.find(handle);
    // A handle also fails once its file has left the store. This test must come before files[...]
    // below, which would otherwise add an empty file under that name.
    if (known == open.end() || media.files.count(known->second) == 0) {
        return fileError(action, kFile);
    }
    const std::vector<uint8_t>& bytes = media.files[known->second];
    if (action == kClose) {
        open.erase(known);
        return fileAnswer(action, offset, static_cast<uint32_t>(bytes.size()));
    }
    if (action != kRead) {
        return fileError(action, 1);
    }
    // Busy answers are used up before failures: with one of each set, the first READ gets BUSY,
    // the second FILE and the third data.
    if (media.busyReads > 0) {
        media.busyReads--;
        return fileError(action, kBusy);
    }
    if (media.failReads > 0) {
        media.failReads--;
        return fileError(action, kFile);
    }
    // An offset beyond the end becomes the end and gives a success without data. In a file of 1000
    // bytes, offset 600 and dataSize 512 return 400 bytes, and the answer reports position 1000
    // plus the skew.
    const size_t from = std::min<size_t>(offset, bytes.size());
    const size_t count = std::min<size_t>({dataSize, 512, bytes.size() - from});
    std::vector<uint8_t> out = fileAnswer(action, static_cast<uint32_t>(from + count) + media.positionSkew,
                                          static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin() + from, bytes.begin() + from + count);
    return out;
}

// Moves the current maps into `slots` and the wanted ones out of it; a slot not used before starts
// empty.
void selectElementSlot(ElementServerRole& power, uint16_t slot) {
    if (slot == power.slot) {
        return;
    }
    ElementServerRole::SlotValues& kept = power.slots[power.slot];
    kept.values = std::move(power.values);
    kept.units = std::move(power.units);
    ElementServerRole::SlotValues& taken = power.slots[slot];
    power.values = std::move(taken.values);
    power.units = std::move(taken.units);
    // Erased last, because `taken` refers into this entry. The selected slot then lives only in
    // `values` and `units`.
    power.slots.erase(slot);
    power.slot = slot;
}

std::vector<uint8_t> answerElementCommand(ElementServerRole& power, uint8_t command,
                                          const std::vector<uint8_t>& payload) {
    if (payload.size() < 8) {
        return {};
    }
    if (power.selectedSlot) {
        selectElementSlot(power, power.selectedSlot());
    }
    std::vector<uint8_t> out(payload.begin(), payload.begin() + 8);
    if (command == 31) {
        // A Set field takes 8 bytes, with the token, unit and value in the first 6; an incomplete
        // field at the end is ignored.
        for (size_t at = 8; at + 8 <= payload.size(); at += 8) {
            const auto token = static_cast<uint16_t>(get(payload, at, 2));
            const auto unit = static_cast<uint16_t>(get(payload, at + 2, 2));
            // All units (1023) marks a field that is only read back.
            if (unit == 1023) {
                continue;
            }
            ElementServerRole::SlotValues* kept = nullptr;
            // A system setting is recognised by already being in system.values. A Set can
            // therefore change one but not create one: an unknown token goes to the selected slot.
            if (power.system.values.count(token) != 0) kept = &power.system;
            const auto value = static_cast<uint16_t>(get(payload, at + 4, 2));
            (kept != nullptr ? kept->units : power.units)[token] = unit;
            (kept != nullptr ? kept->values : power.values)[token] = value;
            if (power.onSet) {
                // System settings belong to no slot and are reported under slot 0.
                power.onSet(kept != nullptr ? 0 : power.slot, token, value, unit);
            }
        }
        return out;
    }
    const uint32_t format = get(payload, 0, 2);
    if (format < 7041 || format > 7045) {
        return out;
    }
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) {
        const uint16_t token = static_cast<uint16_t>(get(payload, at, 2));
        const bool system = power.system.values.count(token) != 0;
        const auto& values = system ? power.system.values : power.values;
        const auto& units = system ? power.system.units : power.units;
        const auto value = values.find(token);
        const auto unit = units.find(token);
        const uint16_t unset = token == kVirtualSlotToken ? power.slot : 0;
        put16(out, value != values.end() ? value->second : unset);
        put16(out, unit != units.end() ? unit->second : 0);
    }
    return out;
}

}  // namespace Kelvane::test
