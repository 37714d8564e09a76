#pragma once
// Dictionary functions the node-class interface keeps without a caller in the system, and the
// do-nothing calls of that interface. Kept for later users; each does what its name says on the
// own dictionary.

#include <cstdint>

#include "MainData/MainDataTables.h"

uint16_t GetExtendedCodeFaultID(uint16_t code);
uint16_t GetMainDataSystemUpdateCounter(void);
bool MainDataSystemUpdateIsProcessing(void);
// 255 when no constant has the token.
uint8_t GetMainDataConstantIndexByToken(uint16_t token);
// The field of `table` with `token`; null when none.
const MAIN_DATA_FIELD_T* GetMainDataTableFieldByToken(uint8_t table, uint16_t token);
uint16_t GetMainDataTableFieldUnitID(uint8_t table, uint8_t field);
uint16_t LimitMainDataTableFieldU16(uint8_t table, uint8_t field, uint16_t value);
// Saturating additions.
uint16_t AdjustMainDataValueU16(uint16_t value, int32_t delta);
int16_t AdjustMainDataValueS16(int16_t value, int32_t delta);
// The part number and its revision as text, "268507P" for revision 448, into `text` (room for
// 16); returns the length.
uint32_t GetMainDataPartText(char* text);
// The value the dictionary serves for the own field with `token`, held within that field's
// limits; false (value untouched) when no own table has the token.
bool GetMainDataTokenValueU16(uint16_t token, uint16_t* value);
// The same, 0 when no own table has the token.
uint16_t GetMainDataValue16(uint16_t token);
// The own tables hold served values, not stored ones: a known table answers 7 (read only), any
// other 4 (end), as writing it would.
uint8_t DefaultMainDataTable(uint8_t table);

// Appends an entry's text, or "None" when there is no entry or its text starts below 33.
uint32_t AppendMainDataListEntryText(char* buffer, uint32_t position, uint32_t end, uint8_t list,
                                     uint16_t symbol);
// Engineering value of a raw value in a unit (index), and back: value = (raw - bias) x multiplier /
// divisor (each applied only when above 1, bias only with `bias`); raw to the nearest integer.
int32_t GetMainDataUnitScaledValue(uint16_t unit, uint16_t raw, bool bias);
uint16_t GetMainDataUnitRawValueU16(uint16_t unit, int32_t value, bool bias);
// The raw value of a text in a unit (index): a decimal number, with a sign and decimals, by the
// inverse scaling; two characters for a character-pair unit. False (raw untouched) for a null
// text, or one that is not a number or has anything after it but spaces.
bool GetMainDataUnitValueU16(uint16_t unit, const char* text, uint16_t* raw, bool bias);
// Appends a raw value in a unit (index) as text: the engineering value with as many decimals as
// the unit's divisor gives (10: 1, 100: 2), then a space and the unit's name when it has one;
// two characters for a character-pair unit. Nothing is written when the room is too small for
// all of it.
uint32_t AppendMainDataUnitValueText(char* buffer, uint32_t position, uint32_t end, uint16_t unit,
                                     uint16_t raw, bool bias);

void BlankMainDataInfoText(void);
void UpdateMainDataCalibration(void);
bool CheckMainDataTables(void);
void UpdateMainDataInterfaceEncoder(void);
void DefaultAllMainDataBlocks(void);
void MainDataClassInterrupt(void);
