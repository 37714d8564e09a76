#pragma once
// The node class's text module: the text the display host serves as the node's display text,
// and the text blocks it is built from. On the UpdateMain thread only.

#include <cstdint>

// Display states of the text module (MTDH_STATE_ENUM).
enum : uint8_t {
    MTDH_STATE_RESET = 0,
    MTDH_STATE_ERROR_CODE = 1,
    MTDH_STATE_STANDBY = 2,
    MTDH_STATE_IDLE = 3,
};

// Text blocks (MDCT_BLOCK_ENUM).
enum : uint8_t {
    MDCT_BLOCK_BLANK = 0,
    MDCT_BLOCK_ERROR = 21,
    MDCT_BLOCK_COUNT = 22,
};

constexpr uint16_t MTDH_REFRESH_1MS = 250;

// Writes the current text (at most 128 bytes) and its length; false when no text is due (a
// changed state first gives none; after a text, the next comes after 250 ms or a change signal).
bool UpdateMainDataTextHost(uint8_t* text, uint16_t* length);
// The display state ID of a text-module state (0, 8455, 8453, 8448).
uint16_t GetMainDataClassTextStateId(uint8_t state);
// Appends text block `block` at `position` (room up to `end`); returns the new position.
uint16_t AppendMainDataTextBlock(uint8_t* text, uint16_t position, uint16_t end, uint8_t block);
