#pragma once
// What the command server reads of the own node: the dictionary's records in the wire forms the
// TABLE command serves (little-endian), the serial text, the time counter, the life counters,
// and the information texts and calibration the node does not keep. On the UpdateMain thread only.

#include <cstdint>

#include "MainData/MainDataTables.h"

// Wire size of the time counter: {Counter1ms u32, CountMinutes u32, Milliseconds u16, ZoneOffset i16}.
constexpr uint16_t AD_SYS_TIME_COUNTER_SIZE = 12;

uint16_t GetMainSystemDataTableConstantCount(void);

// Each writes one record's wire form to `out` (its wire size) and returns true. A missing item
// writes the record a reader falls back on and returns false: a zero constant, list symbol 1024,
// unit 512 of raw type 256, a layout of type 1280 under 4352 with access 448, dimension 320 and
// flags 1, rule 384.
bool GetMainSystemDataTableConstant(uint16_t index, uint8_t* out);
bool GetMainSystemDataTableList(uint16_t list, uint8_t* out);
bool GetMainSystemDataTableUnit(uint16_t unit, uint8_t* out);
bool GetMainSystemDataTableLayout(uint16_t table, uint8_t* out);
bool GetMainSystemDataTableTokenRule(uint16_t index, uint8_t* out);
// A list entry's set and a table field's set, each followed by its text without the terminating
// zero; `size` gets the bytes written. A missing item is a zero set without text.
bool GetMainSystemDataTableListEntry(uint16_t list, uint32_t entry, uint8_t* out, uint16_t* size);
bool GetMainSystemDataTableField(uint16_t table, uint32_t field, uint8_t* out, uint16_t* size);

// The platform's serial text into `text` (room for `max`, terminated when max > 0); its length.
// This platform has none.
uint16_t GetMainSystemDataSerial(char* text, uint16_t max);
// The up-time and the node time, AD_SYS_TIME_COUNTER_SIZE bytes.
void GetMainSystemDataTimeCounter(uint8_t* out);
uint32_t GetMainSystemDataLifeCounter(uint8_t index, bool sinceReset);
// The node keeps no information texts: `symbol` gets ADS_INFO_NONE and the answer is false.
bool GetMainSystemDataInformation(uint8_t index, uint16_t* symbol);
// Nothing can store one: always the node error STORAGE (9).
uint8_t SetMainSystemDataInformation(uint8_t index, const char* text);
// Nothing is calibrated.
void RunMainSystemDataCalibration(void);
// The value of `token` among `count` {token u16, value u16} pairs on the wire (the first that
// carries it), or `fallback` when none does.
uint16_t GetMainSystemDataNetworkValueU16(const uint8_t* pairs, uint16_t count, uint16_t token,
                                          uint16_t fallback);
