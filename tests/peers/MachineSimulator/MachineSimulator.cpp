#include "MachineSimulator.h"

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

std::vector<MachineSimulator::Outgoing> MachineSimulator::onDatagram(const MachineEndpoint& source,
                                                                     const std::vector<uint8_t>& bytes) {
    mReceived.push_back({mNow1us, source, bytes});
    if (!mOptions.module) {
        mOptions.module = source;
    }
    return {};
}

std::vector<MachineSimulator::Outgoing> MachineSimulator::tick(uint64_t now1us) {
    mNow1us = now1us;
    std::vector<Outgoing> out;
    if (mOptions.module) {
        for (auto& bytes : mPending) {
            out.push_back({*mOptions.module, std::move(bytes)});
        }
        mPending.clear();
    }
    return out;
}

void MachineSimulator::send(std::vector<uint8_t> bytes) { mPending.push_back(std::move(bytes)); }

}  // namespace Kelvane::test
