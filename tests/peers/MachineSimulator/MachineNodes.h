#pragma once
// The simulated machine's other nodes, as the module meets them over the router: a media node
// (a wire feeder holding a USB stick) serving the file-access command from a file store, user
// interface nodes broadcasting their basic display and exchanging interface events and display
// requests with the module, and the power source (node 0) answering element requests. Each has
// its own small codec written from the protocol description; nothing is shared with the node
// stack under test. Frames are system frames: 4-byte header {Type, Source, Target or Class,
// Command} + little-endian payload.
//
// Not thread safe: the simulator serialises its calls.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Kelvane::test {

using SystemFrame = std::vector<uint8_t>;

struct MediaNodeRole {
    bool enabled = false;
    bool silent = false;  // answers nothing
    uint8_t node = 2;
    uint8_t replySource = 2;  // Source of every answer
    uint8_t tagOffset = 0;    // added to the tag of every answer
    std::map<std::string, std::vector<uint8_t>> files;
    int busyOpens = 0;          // the next OPENs answered BUSY
    int busyReads = 0;          // the next READs answered BUSY
    int failReads = 0;          // the next READs answered with a FILE error
    uint32_t positionSkew = 0;  // added to the file position a READ answer reports
    uint32_t nextHandle = 0x11223344;
    std::map<uint32_t, std::string> open;  // handle -> file name
    // Every command-38 payload received, in order, with the simulator's time of each.
    std::vector<std::vector<uint8_t>> commands;
    std::vector<uint64_t> commandTimes1us;
};

struct UiNodeRole {
    bool enabled = false;
    uint8_t node = 3;
    uint8_t uiClass = 32;
    bool broadcasting = true;  // sends its display every period
    uint64_t displayPeriod1us = 100000;
    bool answerInterface = true;  // answers the module's Interface16 commands
    uint8_t displayNode = 255;    // the display's own Node field
    uint8_t changeCounter = 7;
    uint16_t status1Flags = 0;
    uint16_t frameSize = 64;  // bytes of the Display16 payload sent (fields of 0 beyond 64)
    // Interface16 payloads the module sent to this node, and the answers the module gave to the
    // node's own Interface16 and Get Display commands (header + payload).
    std::vector<std::vector<uint8_t>> interfaceEvents;
    std::vector<SystemFrame> answers;
    uint64_t nextDisplay1us = 0;
    uint8_t tag = 0;
};

struct ElementServerRole {
    struct SlotValues {
        std::map<uint16_t, uint16_t> values;
        std::map<uint16_t, uint16_t> units;
    };

    bool enabled = false;
    bool silent = false;
    std::map<uint16_t, uint16_t> values;  // by token
    std::map<uint16_t, uint16_t> units;   // by token, as a Set gave them (0 when never set)
    std::vector<SystemFrame> requests;    // element commands received
    // When set, `values` and `units` are those of the memory slot it names (the one the machine
    // has selected); the other slots keep theirs in `slots` meanwhile.
    std::function<uint16_t()> selectedSlot;
    uint16_t slot = 0;  // the slot `values` and `units` belong to
    std::map<uint16_t, SlotValues> slots;
    // The machine's system settings: the same whatever slot is selected.
    SlotValues system;
    // Told of every value a Set stores: the slot, token, value and unit.
    std::function<void(uint16_t, uint16_t, uint16_t, uint16_t)> onSet;
};

// The Display16 basic payload a UI node broadcasts (format 6977, meters with texts "UI  ").
std::vector<uint8_t> encodeUiDisplay(const UiNodeRole& ui);
// The command-38 answer for one request payload; empty when the node stays silent.
std::vector<uint8_t> answerFileCommand(MediaNodeRole& media, const std::vector<uint8_t>& payload);
// `values` and `units` become those of `slot`, the ones they held are kept for their slot.
void selectElementSlot(ElementServerRole& power, uint16_t slot);
// The element answer (Get 30 / Set 31) for one command payload, on the selected slot: a Set
// stores each token's value and unit (not those in all units, 1023) and answers the common part; a Get of the slot formats
// (7041-7045) answers a value and a unit word for each token asked, any other format the common
// part only. A slot names itself: its virtual-slot token (1122), never set, reads as its number.
std::vector<uint8_t> answerElementCommand(ElementServerRole& power, uint8_t command,
                                          const std::vector<uint8_t>& payload);

}  // namespace Kelvane::test
