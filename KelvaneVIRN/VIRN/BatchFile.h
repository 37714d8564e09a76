#pragma once
// The batch file: cloud envelopes waiting to be posted together, each written as its text
// followed by one ','. An envelope is in the file whole or not at all: a cut envelope would
// spoil every later batch post.
//
// Blocking file operations (an append waits for the medium); the caller serialises them (the
// web client's batch mutex).

#include <string>

namespace KelvaneVIRN {

inline constexpr const char* kBatchFilePath = "/Kelvane/batchedMessages";

// The file's size in bytes; -2 when there is no file; -9 when it cannot be examined.
long long batchFileSize(const std::string& path);

// Appends `envelope` and ',' in one write, creating the file when missing, and syncs the file
// (and its directory, when the append created the file or this process has not yet synced it):
// 0 only once the envelope is on the medium.
// -9 when the file cannot be opened, written or synced, after cutting it back to its size before
// the write.
int appendToBatchFile(const std::string& path, const std::string& envelope);

// The whole file into `out`, up to the end of its last complete envelope: anything after it (an
// append a cut tore) is dropped from `out` and from the file, with one warning, so that it costs
// that envelope alone. 0; -2 when there is no file; -9 when it cannot be read in full.
int readBatchFile(const std::string& path, std::string& out);

// The length of the run of complete envelopes, each a JSON object followed by ',', that `text`
// begins with.
size_t completeEnvelopesLength(const std::string& text);

}  // namespace KelvaneVIRN
