#pragma once
// The interface and display roles of the node: the element client (advanced interface), the
// interface host, interface client and display client (basic interface) and the text display
// host, grouped for the node runtime; and the system layer's dispatch of their frames. On the
// UpdateMain thread only.

#include <cstdint>

void InitializeMainInterface(void);
void ResetMainInterface(void);
void UpdateMainInterface(void);
void PeriodicMainInterfaceTask(uint16_t elapsed1ms);

// The system messages' part: frames of commands 29, 30, 31, 36 and 97.
void InitializeMainSystemInterface(void);
void ResetMainSystemInterface(void);
void UpdateMainSystemInterface(void);
void PeriodicMainSystemInterfaceTask(uint16_t elapsed1ms);
void MainSystemInterfaceRx(uint8_t link, uint8_t* frame, uint16_t size);
