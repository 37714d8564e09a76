#pragma once
// The node class's answer to the basic interface: operator events addressed to the node
// (Interface16 commands) act on its standby, service and change counter, and events of the
// node's own interface are offered only while a display source is current. On the UpdateMain
// thread only.

#include <cstdint>

#include "MainInterface/MainInterfaceWire.h"

// An Interface16 event from `source` (`size` payload bytes).
void MainDataInterfaceRxCommand(uint8_t link, uint8_t source, const uint8_t* event, uint16_t size);
// Whether the interface client may send this event: while a display source is current.
bool MainDataEventIsEnabled(uint16_t eventId, uint16_t tokenOrButton);
// The target of adjust and modify events: what an adjusted token would change is not settled.
void ModifyMainDataToken(uint16_t token, uint16_t unit, uint16_t oldValue, uint16_t value);
// The display a display node sends is not used by this node: both calls do nothing.
void CheckMainDataDisplayClientRx(void);
void MainDataDisplayRx(const AD_SYS_DISPLAY16_BASIC_T* display, uint16_t fieldCount);
// The node class never holds the node in a synchronising state.
bool MainDataClassIsSynchronizing(void);
// Sets the status flag ACTIVE exactly while the basic display client is active.
void UpdateMainDataClassActive(void);
