#pragma once
// Name lookups of the file table module: a table or field of the node's own dictionary by its
// text, as a settings file would name them. Nothing in the system reads such a file yet.

#include <cstdint>

// A key matches only when the whole text is equal; null matches nothing.
bool MatchMainFileTableKey(const char* key, const char* text);
// The table whose name (its entry in the table list) is `text`; 255 when none.
uint8_t FindMainFileTableIndex(const char* text);
// The field of `table` whose text is `text`; 255 when none.
uint8_t FindMainFileFieldIndex(uint8_t table, const char* text);
