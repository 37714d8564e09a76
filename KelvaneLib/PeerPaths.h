#pragma once
// Device paths that another program names on the bus for a file this program then writes, reads
// or deletes. Each channel reaches only the files it is for:
//
//   the weld library ("weld_process_library_request", written): a ".json" file directly in
//     /Kelvane/ that is none of the system's own files there;
//   a log upload ("file_to_cloud", read, sent and deleted): a log file the system writes in
//     /Kelvane/log/ (a program's rotating log or one of its rotations, the carrier's error log,
//     a cloud request trace, the module's test log), never the store or any other file;
//   carrier firmware ("carrier_file", read, sent and deleted): a file anywhere whose name is one
//     of the carrier's five firmware names and is the name the announcement gives.
//
// A path is checked in two halves. The text: absolute, no empty, "." or ".." part, and the
// channel's rule above (pure functions, no file-system access). Then the file system under the
// root: no component below the root is a symbolic link, every one but the last is a directory,
// and the last a regular file (for the library it may also not be there yet). A reader then
// opens the file with openPeerFile, which follows no link at the last component either.
//
// Thread safety: any thread.

#include <cstddef>
#include <optional>
#include <string>

namespace Kelvane {

// The rules on the text alone: nullptr when the device path fits the channel, else why not.
const char* weldLibraryPathRefusal(const std::string& devicePath);
const char* deviceLogPathRefusal(const std::string& devicePath);
const char* carrierFirmwarePathRefusal(const std::string& devicePath, const std::string& fileName);

// Both halves: the root followed by the device path when it is taken; nothing otherwise, with
// `refusal` saying why (for the caller's one error line).
std::optional<std::string> weldLibraryPath(const std::string& devicePath, std::string& refusal);
std::optional<std::string> deviceLogPath(const std::string& devicePath, std::string& refusal);
std::optional<std::string> carrierFirmwarePath(const std::string& devicePath, const std::string& fileName,
                                               std::string& refusal);

// The file-system half for a device path whose text was taken: "" when every component below
// the root is there and no link, each but the last a directory and the last a regular file (or,
// with `mayBeMissing`, not there at all); else why not.
std::string linkFreeFileRefusal(const std::string& devicePath, bool mayBeMissing);

// Opens a file to read without following a symbolic link at its last component and without
// blocking on a FIFO: the descriptor (close-on-exec) of a regular file, or a negative errno:
// -ELOOP for a link, -EINVAL for anything but a regular file.
int openPeerFile(const std::string& path);

// Reads from `fd` until `size` bytes or the end of the file (EINTR retried); the count read,
// which is short only at the end of the file or at a read error.
size_t readUpTo(int fd, unsigned char* data, size_t size);

}  // namespace Kelvane
