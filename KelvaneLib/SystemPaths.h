#pragma once
// Where the device's fixed paths live.
//
// Every fixed path of the system (/var/kelvane.unix, /Kelvane/..., /run/media/mmcblk1p1/...) is
// written as the device path and passed through systemPath(), which puts the file-system root in
// front of it. On the device the root is empty, so the paths are exactly the device paths.
//
// Tests move the root: in-process with setSystemRoot(), and, in builds with KELVANE_TEST_HOOKS,
// for whole programs through the KELVANE_ROOT environment variable read once at start-up.
// Production builds read no environment variable.
//
// Thread safety: the root may be changed while other threads read it, but a test changes it
// only before it starts the code under test.

#include <string>

namespace Kelvane {

// The device's default paths, before the root is put in front.
inline constexpr const char* kDefaultBusSocketPath = "/var/kelvane.unix";
inline constexpr const char* kModuleWeldDataSocketPath = "/var/module_weld_data.unix";
inline constexpr const char* kKelvaneDir = "/Kelvane/";
inline constexpr const char* kLogDir = "/Kelvane/log/";
inline constexpr const char* kSdCardDir = "/run/media/mmcblk1p1/";
inline constexpr const char* kMediaDir = "/run/media/";  // the SD card's and USB sticks' mounts

// The current root: "" on the device, a directory without trailing '/' in tests.
std::string systemRoot();

// Moves the root (tests only). A trailing '/' is removed.
void setSystemRoot(const std::string& root);

// The root followed by the given absolute device path.
std::string systemPath(const std::string& devicePath);

// A device path that came from another program goes through PeerPaths.h, which takes only the
// files of the channel it came on.

// Creates a directory and its parents with mode 0755. Returns 0 or a negative errno.
int makeDirectories(const std::string& path);

}  // namespace Kelvane
