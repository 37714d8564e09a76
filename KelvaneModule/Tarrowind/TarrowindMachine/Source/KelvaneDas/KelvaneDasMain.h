#pragma once
// The machine container's bridge to the own node's runtime: the clocks, the console time stamp,
// the network node numbers, the advanced-element client, the basic-interface button events and
// the system client. No data of its own; every call acts on the node's process-wide records.

#include <cstdint>

namespace KelvaneDasApi {

// The token fields of element commands and button events, as the node's clients send them. Kept
// apart from the clients' own records so that the components need not see the node's symbol lists.
struct KelvaneDasTokenValue {
    uint16_t Token;
    uint16_t Value;
};
struct KelvaneDasTokenUnitValue {
    uint16_t Token;
    uint16_t Unit;
    uint16_t Value;
    uint16_t Reserved;
};

class KelvaneDasMain {
  public:
    virtual ~KelvaneDasMain() = default;

    // Wall-clock microseconds since 1970 through the node clock; 0 when it cannot be read.
    uint64_t GetRealTimeClock() const;
    // "YYYY/MM/DD HH:MM:SS " (UTC) to standard output, then `text` when it starts with a printable
    // character; no line end. Without a usable clock only the text is written.
    static void PrintTime(const char* text);
    // Microseconds the last runtime pass covered.
    uint16_t GetElapsedTime1us() const;
    // Of link 0 or 1; 0 and 255 for a higher link.
    uint8_t GetNetworkNodeCount(uint8_t link) const;
    uint8_t GetNetworkNodeID(uint8_t link) const;

    // The advanced-element client.
    void FlushCommandQueue(uint32_t serial);
    bool IsCommandQueued(uint32_t serial) const;
    uint32_t QueueTokenCommand(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry, uint16_t elementTag,
                               uint16_t sequenceIndex, const KelvaneDasTokenValue* pairs, uint16_t count);
    uint32_t QueueTokenCommand(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry, uint16_t elementTag,
                               uint16_t sequenceIndex, const KelvaneDasTokenUnitValue* sets, uint16_t count);
    const uint8_t* RetrieveGetElementResponse(uint32_t serial, uint16_t* size);
    const uint8_t* RetrieveSetElementResponse(uint32_t serial, uint16_t* size);

    // The basic-interface client; each button event is true when the client took it.
    bool InterfaceEventIsQueued() const;
    bool QueueInterfaceButtonEvent(uint16_t event, uint16_t button, const KelvaneDasTokenValue* fields,
                                   uint16_t count);
    bool QueueInterfaceProgramLoad(uint16_t slot, uint16_t process, bool synergic);
    bool QueueInterfaceMemoryCopy(uint16_t slot);
    bool QueueInterfaceMemoryReset();
    bool QueueInterfaceLifeReset();
    // `argument` 0 resets the settings, 1 the memory slots as well.
    bool QueueInterfaceSettingsReset(uint16_t argument);
    bool QueueInterfaceMemorySlotsReset();

    // The system client; sizes above 65535 are held to 65535.
    bool SystemClientMessageIsQueued(uint32_t serial) const;
    uint32_t QueueSystemClientMessage(uint8_t link, uint8_t node, uint8_t command, uint32_t size);
    uint8_t* GetSystemClientFullPayload(uint32_t size);
    uint8_t* GetSystemClientMiniPayload(uint32_t size);
    void FlushSystemClient(uint32_t serial);
    // Null without a size pointer.
    const uint8_t* GetSystemClientResponse(uint32_t serial, uint32_t* size);
};

}  // namespace KelvaneDasApi
