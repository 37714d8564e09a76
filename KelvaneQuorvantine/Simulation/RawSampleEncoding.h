#pragma once
// Engineering values into the carrier's raw 16-bit samples, for the simulated weld: the value
// times a single-precision factor, widened to double, plus 0.5, truncated to a 32-bit integer,
// low 16 bits stored low byte first. Values beyond the 32-bit range are held at its ends.
// Pure functions, any thread; each writes 2 bytes (PackFloatPoint 4) at `pBYTE`.

#include <cstdint>

uint8_t GetLSB(uint16_t value);
uint8_t GetMSB(uint16_t value);
void PackUInt16(uint16_t value, uint8_t* pBYTE);
// IEEE 754 single precision, low byte first.
void PackFloatPoint(float value, uint8_t* pBYTE);

void PackRawCurrentPoint(float amps, uint8_t* pBYTE);       // x 8.19175
void PackRawVoltagePoint(float volts, uint8_t* pBYTE);      // x 54.611668
void PackRawWirePoint(float wireSpeed, uint8_t* pBYTE);     // x 1
void PackRawGasPoint(float gasFlow, uint8_t* pBYTE);        // x 163.835
void PackRawAuxPoint(float auxiliary, uint8_t* pBYTE);      // x 655.34
