#pragma once
// The text display host: keeps the node's display text (asked of the dictionary's text module
// every periodic task) and answers Get Display requests (command 29): format 6979 with that text,
// 6980 with the text provider's 16-bit characters. On the UpdateMain thread only.

#include <cstdint>

// The text provider (symbol or text ID, offset or column count, destination, capacity in
// characters) -> characters written.
typedef uint16_t (*MTD_GET_TEXT16_FN_T)(uint32_t, uint32_t, uint16_t*, uint32_t);

constexpr uint16_t MTD_TEXT_SIZE = 128;
constexpr uint16_t MTD_TEXT_ANSWER_MAX = 540;
constexpr uint16_t MTD_TEXT16_ANSWER_MAX = 270;

typedef struct {
    MTD_GET_TEXT16_FN_T GetText16;
    uint8_t State, LastState;
    uint16_t StateValue;
    uint32_t CommandCounter, ResponseCounter;
    bool TextCounterChanged;
    uint16_t Timer1ms, Refresh1ms;
    uint16_t TextLength;
    uint16_t TextChangeCounter;  // 1 at start; 65534 wraps to 1
    uint16_t LastTextLength;
    uint8_t Text[MTD_TEXT_SIZE];
    uint8_t LastText[MTD_TEXT_SIZE];
} MTD_HOST_DATA_T;

extern MTD_HOST_DATA_T MainTextDisplayHostData;

void InitializeMainTextDisplayHost(void);
void ResetMainTextDisplayHost(void);
void UpdateMainTextDisplayHost(void);
void PeriodicMainTextDisplayHostTask(uint16_t elapsed1ms);
// A Get Display command delivered to the node.
void MainTextDisplayHostRx(uint8_t link, const uint8_t* frame, uint16_t size);
void SetMainTextDisplayHostText16Function(MTD_GET_TEXT16_FN_T function);
// A new state clears StateValue and Refresh1ms.
void SetMainTextDisplayHostState(uint8_t state);
void ResetMainTextDisplayHostState(void);
void SignalMainTextDisplayHostChange(void);
