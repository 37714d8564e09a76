#pragma once
// Button report bodies to the PC (0x09), packed at pbody before a
// QuorvantineMessage_ButtonReport is built over them. Each returns the body length; a function
// number outside the packer's list is packed all the same, after a warning on standard output
// (verbosity 0 or more).

#include <cstdint>

// 1 byte: [function]. For 28, 29 (ignore welds on, off), 31, 32 (slide advance, reverse).
int PackButtonReportMessageBody(uint8_t messagetype, uint8_t* pbody);
// 3 bytes: [function][value, 2 bytes]. For 25, 26, 27 (resynchronise, join, next: weld id),
// 35 (weld monitoring's value) and 36 (part group request: group id). Prints each body byte as
// an "i:" line.
int PackButtonReportMessageBody(uint8_t messagetype, uint16_t weldid, uint8_t* pbody);
// 4 bytes: [function][torch id][wire type][wire size]. For 30, 33 (torch disable), 34 (enable).
int PackButtonReportMessageBody(uint8_t messagetype, uint8_t torchid, uint8_t wiretype, uint8_t wiresize,
                                uint8_t* pbody);
