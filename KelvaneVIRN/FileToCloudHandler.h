#pragma once
// KelvaneVIRN's handler of "file_to_cloud": a log file that the cloud asked for, sent at once.
// Runs on the request worker (ConfigureEventClient.h), never on the bus receive thread.

#include "BusHandlerContext.h"
#include "EventTypes.h"

namespace KelvaneVIRN {

// typeEnum 0: uploads the file at filePath under fileName. Only a log file of the system
// (PeerPaths.h) is read, and only as a regular file reached through no link: anything else is
// refused with an error log and left in place (reading a FIFO or a device whole could block the
// request worker or exhaust memory). Other types do nothing. Nothing is confirmed: the channel is
// not a replay.
//
// What was sent is dropped only once the cloud took it (the upload gave 0): after a failed
// upload the file stays, with one error line. A rotation is then deleted, when it was sent whole
// (the bytes sent are its size) and its name still leads to the file sent. A log still written is
// emptied in place instead, so its writer's next lines land on disk; it is kept whole when its
// name leads to another file by then (a rotation came between), when one of its writers does not
// append, or when its size, taken again last, is no longer what was sent.
void onFileToCloud(BusHandlerContext& context, Kelvane::FileInfoType& file);

}  // namespace KelvaneVIRN
