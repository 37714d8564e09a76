#pragma once
// A byte-stream port: the carrier link reads one byte at a time and writes whole frames.
//
// Implementations decide whether a read waits; the carrier link expects ReadByte to return at
// once (false) when nothing is waiting.

#include <cstdint>

typedef bool bool_t;

class IBufferedSerial {
public:
    virtual ~IBufferedSerial() = default;
    // True when one byte was read into `byte`.
    virtual bool_t ReadByte(uint8_t& byte) = 0;
    // Writes the bytes; failures are the implementation's to report.
    virtual void WriteBytes(const uint8_t* theBytes, uint16_t numBytes) = 0;
};
