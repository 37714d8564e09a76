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
// and the last a regular file (for the library it may also not be there yet).
//
// A file that is read, sent and deleted is opened by that second half itself (PeerFile): each
// folder from the one before, the file from its folder, none through a link; and the file opened
// has no other name (a hard link, counted on the open descriptor), since that name may lie
// outside every folder the check allows. The read goes to
// that descriptor and the delete to that folder, so a folder swapped for a link after the check,
// or another file put under the name, is never what is read or deleted.
//
// Thread safety: any thread.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "BusSocket.h"

namespace Kelvane {

// The rules on the text alone: nullptr when the device path fits the channel, else why not.
const char* weldLibraryPathRefusal(const std::string& devicePath);
const char* deviceLogPathRefusal(const std::string& devicePath);
const char* carrierFirmwarePathRefusal(const std::string& devicePath, const std::string& fileName);
// Whether a log file the channel takes may still be written: a program's current log, the
// carrier's error log or a cloud request trace, as opposed to a rotation nothing writes any
// more. Each of those writers appends (the rotating logger, the carrier log and the trace writer
// all open their file with O_APPEND), so a file emptied in place takes their next line at its
// start. For a device path the channel takes; false for any other.
bool deviceLogIsWritten(const std::string& devicePath);

// A regular file reached from the root without a link, held open with its folder. Move-only;
// the destructor closes both.
class PeerFile {
  public:
    enum class Access { Read, ReadWrite };

    PeerFile(UniqueFd folder, UniqueFd file, std::string name, std::string path, dev_t device, ino_t inode);
    PeerFile(PeerFile&&) noexcept = default;
    PeerFile& operator=(PeerFile&&) noexcept = default;

    int fd() const { return mFile.get(); }
    // The path under the root, for log lines.
    const std::string& path() const { return mPath; }
    dev_t device() const { return mDevice; }
    ino_t inode() const { return mInode; }

    // "" while the name in its folder still leads to this file (same device and inode); else
    // what it leads to now ("renamed or deleted", "another file under the name").
    std::string nameChange() const;
    // Deletes the name from its folder, but only while it still leads to this file: "" when
    // deleted, else why not (the file under the name now is left as it is).
    std::string removeName() const;

  private:
    UniqueFd mFolder;
    UniqueFd mFile;
    std::string mName;
    std::string mPath;
    dev_t mDevice;
    ino_t mInode;
};

// Both halves for the weld library: the root followed by the device path when it is taken;
// nothing otherwise, with `refusal` saying why (for the caller's one error line).
std::optional<std::string> weldLibraryPath(const std::string& devicePath, std::string& refusal);

// Both halves for a file that is read, sent and deleted: the file opened (close-on-exec, not
// blocking; ReadWrite also appending) when it is taken; nothing otherwise, with `refusal`
// saying why.
std::optional<PeerFile> deviceLogFile(const std::string& devicePath, PeerFile::Access access,
                                      std::string& refusal);
std::optional<PeerFile> carrierFirmwareFile(const std::string& devicePath, const std::string& fileName,
                                            std::string& refusal);

// The file-system half alone, opening what it checks (for a path whose text a caller took).
std::optional<PeerFile> linkFreeFile(const std::string& devicePath, PeerFile::Access access,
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
