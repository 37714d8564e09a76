#pragma once
// The batch file: cloud envelopes waiting to be posted together, each written as its text
// followed by one ','. An envelope is in the file whole or not at all: a cut envelope would
// spoil every later batch post.
//
// Blocking file operations (an append waits for the medium); the caller serialises them (the
// web client's batch mutex).

#include <string>
#include <vector>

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

// Removes the file durably once its batch was posted: 0, or a negated errno. The next append
// checks whatever file then bears the name, even one that reuses the removed file's inode.
int removeBatchFile(const std::string& path);

// The file's sound envelopes, in file order, into `out`. Damage (a stretch that is no sound
// envelope: part of one a cut tore, bytes a cut left unwritten) is skipped with one warning per
// stretch, and the file is rewritten without it before anything is appended or sent, so that
// the envelopes after it are kept and nothing is written after it. 0; -2 when there is no file;
// -9 (and `out` empty) when it cannot be read in full or its damage cannot be cut out.
int readBatchFile(const std::string& path, std::string& out);

// The batch file's text split into what is posted and what is damage. Pure; no I/O.
struct BatchText {
    std::string envelopes;  // the sound envelopes in file order, each with its ','
    struct Stretch {
        size_t offset;
        size_t length;
    };
    std::vector<Stretch> damaged;  // in file order, each non-empty
};

// Reads `text` envelope by envelope. A sound envelope is one JSON object followed at once by
// ','; none of its bytes is a control byte other than white space outside its strings (a writer
// escapes them; a power cut leaves runs of zero bytes where blocks were allocated but not
// written). After damage, the next envelope is the next object that begins with "Time" and
// holds the envelope's keys, so that an inner object of a damaged envelope is not taken for one.
BatchText soundEnvelopes(const std::string& text);

}  // namespace KelvaneVIRN
