#pragma once
// The display client: keeps the latest basic display (Display16 broadcast, command 97) of the
// machine's display source. Of two sources the one with the lower class wins and keeps the
// display while it keeps sending; after 1000 ms of silence any source is taken again. Without a
// source it builds the node's local display. On the UpdateMain thread only.

#include <cstdint>

#include "MainInterface/MainInterfaceWire.h"

typedef struct {
    uint32_t Timer1us;
    uint32_t MessageCount;  // Display16 frames that passed the checks (0 skipped)
    uint16_t Timer1ms;
    uint16_t MessageFieldCount;
    uint16_t MessageTimer1ms;  // the source's display expires when this runs out
    uint16_t CheckTimer1ms;
    uint8_t MessageAddress;  // the display source; 255 = none
    uint8_t MessageClass;
    AD_SYS_DISPLAY16_BASIC_T Display16;  // the source's display, or the local one without a source
} MBD_CLIENT_DATA_T;

extern MBD_CLIENT_DATA_T MainBasicDisplayClientData;

constexpr uint16_t MBD_MESSAGE_EXPIRY_1MS = 1000;

void InitializeMainBasicDisplayClient(void);
void ResetMainBasicDisplayClient(void);
void UpdateMainBasicDisplayClient(void);
void PeriodicMainBasicDisplayClientTask(uint16_t elapsed1ms);
// A Display16 broadcast delivered to the node.
void MainBasicDisplayClientRx(uint8_t link, const uint8_t* frame, uint16_t size);

// The display source's address while a display is current, else 255.
uint8_t GetMainBasicDisplayClientAddress(void);
uint8_t GetMainBasicDisplayClientCounter(void);
uint8_t GetMainBasicDisplayClientClass(void);
// A display is current, its format is the basic one and bit 1 of its Status1Flags is set.
bool MainBasicDisplayClientIsActive(void);
bool GetMainBasicDisplayClientField(uint16_t token, uint16_t* field);
const AD_SYS_DISPLAY16_BASIC_T* GetMainBasicDisplayClientDisplay(void);
