#pragma once
// KelvaneVIRN's handler of "file_to_cloud": a log file that the cloud asked for, sent at once
// and then deleted. Runs on the main thread (deferred).

#include "BusHandlerContext.h"
#include "EventTypes.h"

namespace KelvaneVIRN {

// typeEnum 0: uploads the file at filePath under fileName, then deletes it whatever the upload
// gave. Only a log file of the system (PeerPaths.h) is read, and only as a regular file reached
// through no link: anything else is refused with an error log and left in place (reading a FIFO
// or a device whole could block the main thread or exhaust memory). Other types do nothing.
// Nothing is confirmed: the channel is not a replay.
void onFileToCloud(BusHandlerContext& context, Kelvane::FileInfoType& file);

}  // namespace KelvaneVIRN
