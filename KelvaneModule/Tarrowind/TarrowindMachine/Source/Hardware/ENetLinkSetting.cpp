/*
 * Holds the one setting that decides where the link binds and whom it listens to, and applies the
 * rules that follow from it. The setting is chosen lazily on first use and then kept until another
 * is installed; an all-zero setting means the production rule. The interface functions work only
 * on the entries passed in, while the sender check reads the current setting on each call.
 */
#include "Hardware/ENetLinkSetting.h"

#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Functions/ByteOrder.h"

namespace {

ENET_LINK_SETTING_T gSetting;
bool gSettingChosen = false;

bool parseEndpoint(const std::string& text, uint32_t* ip, uint16_t* port) {
    unsigned a, b, c, d, p;
    char extra;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &p, &extra) != 5 || a > 255 ||
        b > 255 || c > 255 || d > 255 || p > 65535) {
        return false;
    }
    *ip = MakeIpAddress(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                        static_cast<uint8_t>(d));
    *port = static_cast<uint16_t>(p);
    return true;
}

// As with the endpoint, a seventh conversion means trailing text and fails. Groups of one digit
// are accepted as well as two.
bool parseMac(const std::string& text, uint8_t mac[6]) {
    unsigned v[6];
    char extra;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &extra) != 6) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        mac[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

void chooseOnce() {
    if (gSettingChosen) {
        return;
    }
    // Set before the environment is read, so a malformed value is reported once and not on every
    // later call. The setting then stays zeroed.
    gSettingChosen = true;
    std::memset(&gSetting, 0, sizeof(gSetting));
#ifdef KELVANE_TEST_HOOKS
    const char* text = std::getenv("KELVANE_MACHINE_LINK");
    if (text != nullptr && *text != '\0' && !ParseENetLinkSetting(text, &gSetting)) {
        std::fprintf(
            stderr, "KELVANE_MACHINE_LINK ignored: \"%s\" is not bind=a.b.c.d:port;peer=...;mac=...\n", text);
    }
#endif
}

}  // namespace

void SetENetLinkSetting(const ENET_LINK_SETTING_T* setting) {
    // Clearing the flag makes chooseOnce start again from zero and the environment; a given
    // setting then replaces that result, and the flag left set protects it from later calls.
    gSettingChosen = false;
    chooseOnce();
    if (setting != nullptr) {
        gSetting = *setting;
    }
}

const ENET_LINK_SETTING_T* GetENetLinkSetting(void) {
    chooseOnce();
    return &gSetting;
}

bool ParseENetLinkSetting(const char* text, ENET_LINK_SETTING_T* setting) {
    if (text == nullptr) {
        return false;
    }
    ENET_LINK_SETTING_T parsed;
    std::memset(&parsed, 0, sizeof(parsed));
    parsed.Test = true;
    bool haveBind = false, havePeer = false, haveMac = false;
    std::string rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string item = rest.substr(0, end);
        // A closing semicolon leaves nothing to parse and is accepted, but an empty item between
        // two semicolons has no equals sign and fails.
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        // Keys may come in any order. A repeated key fails its "have" test, falls through to the
        // last branch and is refused.
        if (key == "bind" && !haveBind) {
            haveBind = parseEndpoint(value, &parsed.BindIp, &parsed.BindPort);
            if (!haveBind) {
                return false;
            }
        } else if (key == "peer" && !havePeer) {
            havePeer = parseEndpoint(value, &parsed.PeerIp, &parsed.PeerPort);
            // Port 0 is refused for the peer because it is a destination; for the bind address it
            // asks for a free port.
            if (!havePeer || parsed.PeerPort == 0) {
                return false;
            }
        } else if (key == "mac" && !haveMac) {
            haveMac = parseMac(value, parsed.Mac);
            if (!haveMac) {
                return false;
            }
        } else {
            return false;
        }
    }
    if (!haveBind || !havePeer || !haveMac) {
        return false;
    }
    *setting = parsed;
    return true;
}

bool ENetInterfaceIsUsable(const ENET_INTERFACE_T* entry) {
    if (entry == nullptr || entry->Name[0] == '\0' || !entry->HasAddress || !entry->HasNetmask) {
        return false;
    }
    if ((entry->Flags & IFF_UP) == 0 || (entry->Flags & IFF_BROADCAST) == 0 ||
        (entry->Flags & IFF_LOOPBACK) != 0) {
        return false;
    }
    if (entry->Family != AF_INET || entry->Address == 0 || entry->Address == 0xFFFFFFFFu) {
        return false;
    }
    return (entry->Address & entry->Netmask) == MakeIpAddress(169, 254, 0, 0);
}

// Passing the last result plus one as `start` continues the search; a start at or past `count`
// gives -1.
int SelectENetInterface(const ENET_INTERFACE_T* list, uint32_t count, uint32_t start) {
    for (uint32_t i = start; i < count; i++) {
        if (ENetInterfaceIsUsable(&list[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

uint32_t GetENetInterfaceBroadcast(const ENET_INTERFACE_T* entry) { return entry->Address | ~entry->Netmask; }

bool ENetSourceIsAllowed(uint32_t ip) {
    if (GetENetLinkSetting()->Test) {
        return (ip & 0xFF) == 127;
    }
    return (ip & 0xFFFF) == (MakeIpAddress(169, 254, 0, 0) & 0xFFFF);
}
