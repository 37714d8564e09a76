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
// The part number and revision as text, "268507-" followed by the revision letter of 448 - 448,
// into `text` (room for 16); returns the length.
uint32_t GetMainDataPartText(char* text);
// Appends an entry's text, or "None" when there is no entry or its text starts below 33.
uint32_t AppendMainDataListEntryText(char* buffer, uint32_t position, uint32_t end, uint8_t list,
                                     uint16_t symbol);
// Engineering value of a raw value in a unit (index), and back: value = (raw - bias) x multiplier /
// divisor (each applied only when above 1, bias only with `bias`); raw to the nearest integer.
int32_t GetMainDataUnitScaledValue(uint16_t unit, uint16_t raw, bool bias);
uint16_t GetMainDataUnitRawValueU16(uint16_t unit, int32_t value, bool bias);

void BlankMainDataInfoText(void);
void UpdateMainDataCalibration(void);
bool CheckMainDataTables(void);
void UpdateMainDataInterfaceEncoder(void);
void ModifyMainDataToken(uint16_t token, uint16_t value);
void DefaultAllMainDataBlocks(void);
void MainDataClassInterrupt(void);
