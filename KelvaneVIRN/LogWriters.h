#pragma once
// Who else has a log file open to write it. A log emptied in place keeps its next lines only
// when every writer appends: one that writes at its own offset would put them past the new end,
// behind a run of zero bytes, and the lines sent would seem to come back as a hole.
//
// Looks through /proc at every process this one may inspect; processes it may not look into
// are passed over. Blocking (a directory walk), any thread.

#include <sys/types.h>

#include <optional>
#include <string>

namespace KelvaneVIRN {

// "process <pid>, descriptor <fd>" of a descriptor open for writing on the file (device and
// inode) without O_APPEND; nothing when every writer found appends.
std::optional<std::string> nonAppendingWriter(dev_t device, ino_t inode);

}  // namespace KelvaneVIRN
