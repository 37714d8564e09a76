/*
 * Connects the PC link's two events to the rest of the bridge. Both handlers take the same path:
 * console line, bus status, global flag, device status, uploads. They differ in the values they
 * pass on, and the peer's address is looked up only on connecting.
 */
#include "KelvaneQuorvantine/QuorvantineConnectionHandlers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"

namespace Quorvantine {

namespace {

// The status follows the number of connected hosts that the handlers read from the link, not the
// global flag.
void publishSinkStatus(Kelvane::EventClient* client, bool connected) {
    if (client == nullptr) {
        return;
    }
    Kelvane::SinkStatus status;
    status.set_sinkName("quorvantine");
    status.set_connected(connected);
    client->Publish("sink_status", status);
}

// Schedules (or cancels) the three uploads; each starts from its beginning.
void setUploads(QuorvantineActions& actions, bool upload) {
    MainLoopFlags& flags = actions.Context().flags;
    flags.UploadDeviceIdentity = upload;
    flags.UploadWeldLibrary = upload;
    flags.UploadAllMemorySlots = upload;
    // Needed for a cancel too, so that no progress of a broken-off upload carries over into the
    // next connection.
    actions.Context().deviceSlots.ResetUploads();
}

}  // namespace

// Needs a descriptor that is still connected, since getpeername fails otherwise.
std::string PeerAddressText(int fd) {
    struct sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&address), &size) != 0) {
        return "unknown";
    }
    // The IPv6 length also has room for any IPv4 text, so one buffer serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET) {
        raw = &reinterpret_cast<const struct sockaddr_in*>(&address)->sin_addr;
    } else if (address.ss_family == AF_INET6) {
        raw = &reinterpret_cast<const struct sockaddr_in6*>(&address)->sin6_addr;
    }
    // raw is still null for any other address family, and the test comes first so that inet_ntop
    // never gets a null address.
    if (raw == nullptr || ::inet_ntop(address.ss_family, raw, text, sizeof text) == nullptr) {
        return "unknown";
    }
    return text;
}

void installQuorvantineConnectionHandlers(QuorvantineInterface& link, Kelvane::EventClient* client,
                                          QuorvantineActions& actions) {
    // The handlers run after this function has returned, so they capture copies of these pointers
    // and not references to its parameters.
    QuorvantineInterface* pc = &link;
    QuorvantineActions* hub = &actions;
    link.Install_OnConnected_EventHandler([pc, client, hub](void*, int fd) {
        if (KelvaneErrorLog::gVerbosity > 0) {
            detail::printInfoLine(1,
                                  "Host " + std::to_string(fd) + " @ " + PeerAddressText(fd) + " CONNECTED.");
        }
        publishSinkStatus(client, pc->ConnectedHosts() > 0);
        detail::printStatusLine("Quorvantine CONNECTED");
        // Set before the device status reacts, so that code reached from the next call already
        // reads the new state.
        Globals::isQuorvantineConnected = true;
        hub->ActionQuorvantineConnectionEvent(true);
        setUploads(*hub, true);
    });
    link.Install_OnDisconnected_EventHandler([pc, client, hub](void*, int fd) {
        if (KelvaneErrorLog::gVerbosity > 0) {
            detail::printInfoLine(1, "Host " + std::to_string(fd) + " DISCONNECTED.");
        }
        publishSinkStatus(client, pc->ConnectedHosts() >= 1);
        detail::printStatusLine("Quorvantine DISconnected.");
        Globals::isQuorvantineConnected = false;
        hub->ActionQuorvantineConnectionEvent(false);
        setUploads(*hub, false);
    });
}

}  // namespace Quorvantine
