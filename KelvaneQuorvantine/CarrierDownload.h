#pragma once
// The carrier board's monitoring settings, sent through KelvaneHAL on "quorvantine_settings"
// while the PC's configuration asks for it (its downloadToSTMRequired flag). A failed publish
// keeps the flag, so a later idle pass tries again.

class DeviceConfiguration;
namespace Kelvane {
class EventClient;
}

// Publishes the settings when due; true when it published (the flag is then cleared). False
// when nothing was due or the publish failed.
bool PublishCarrierSettingsIfDue(DeviceConfiguration& configuration, Kelvane::EventClient& client);
