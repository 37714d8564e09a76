/*
 * Converts datagrams between raw bytes and MachineDatagram, and byte strings to and from hex text.
 * Both datagram directions follow the same fixed head of little-endian fields, with the payload
 * behind it. Decoding tests only the pointer and the size of the head, so comparing the datagram
 * ID is left to the caller.
 */
#include "MachineDatagramCodec.h"

#include <cctype>

namespace Kelvane::test {

namespace {

uint32_t readLe(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        value = (value << 8) | p[i];
    }
    return value;
}

void writeLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

std::optional<MachineDatagram> decodeMachineDatagram(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kMachineDatagramHead) {
        return std::nullopt;
    }
    MachineDatagram d;
    for (int i = 0; i < 6; i++) {
        d.networkSerial[i] = bytes[i];
    }
    d.datagramId = readLe(bytes + 6, 4);
    d.securityLow = readLe(bytes + 10, 4);
    d.securityHigh = static_cast<uint16_t>(readLe(bytes + 14, 2));
    d.payloadSize = static_cast<uint16_t>(readLe(bytes + 16, 2));
    d.type = bytes[18];
    d.source = bytes[19];
    d.target = bytes[20];
    d.command = bytes[21];
    const size_t available = size - kMachineDatagramHead;
    // Takes the smaller of the declared and the arrived size: 10 declared with 4 present gives 4
    // bytes. payloadSize keeps the declared 10, so the caller can still see the difference.
    const size_t take = *d.payloadSize < available ? *d.payloadSize : available;
    d.payload.assign(bytes + kMachineDatagramHead, bytes + kMachineDatagramHead + take);
    return d;
}

std::vector<uint8_t> encodeMachineDatagram(const MachineDatagram& d) {
    std::vector<uint8_t> out(d.networkSerial.begin(), d.networkSerial.end());
    writeLe(out, d.datagramId, 4);
    writeLe(out, d.securityLow, 4);
    writeLe(out, d.securityHigh, 2);
    // A size that is set goes out as it stands, even when it disagrees with the payload that
    // follows.
    writeLe(out, d.payloadSize ? *d.payloadSize : static_cast<uint32_t>(d.payload.size()), 2);
    out.push_back(d.type);
    out.push_back(d.source);
    out.push_back(d.target);
    out.push_back(d.command);
    out.insert(out.end(), d.payload.begin(), d.payload.end());
    return out;
}

std::string hexText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::optional<std::vector<uint8_t>> bytesFromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    // The first digit of an open pair, or -1 between pairs. Spaces and the end of the text are
    // accepted only at -1, so "DB 00" and "DB00" give two bytes, while "D B" and "DB0" give
    // nothing. An empty text gives an empty vector.
    int high = -1;
    for (char c : text) {
        if (c == ' ') {
            if (high >= 0) {
                return std::nullopt;
            }
            continue;
        }
        // The cast matters because the character tests are undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        const int digit =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace Kelvane::test
