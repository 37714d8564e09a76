#pragma once
// Replacing a file's whole content so that a reader, a crash or a power loss finds either the
// old content or the new one, never an empty or half-written file.
//
// The text goes to a new file beside the target (same directory, so the rename cannot cross file
// systems), is flushed to the medium, and is then renamed over the target; the directory is
// synced last so the rename itself survives a power loss. A new file gets rw for everyone before
// the process umask; a replaced regular file keeps its permission bits. On a failure before the
// rename the temporary file is removed and the target is left as it was; a failed directory sync
// leaves the new content in place but not yet safe from a power loss, and is reported.
//
// Temporary names carry the boot and the process, so none can meet a file a crash left behind
// (the services start in the same order, under the same PIDs, at every boot). Such leftovers
// beside the target are removed at the first replacement of the target in a process.
//
// No lock is taken: two writers of the same path each leave a complete file, the later rename
// wins. Blocking (fsync).

#include <cstddef>
#include <string>

enum class FileReplaceStep {
    None,    // success
    Open,    // the temporary file could not be created
    Write,   // writing or flushing it failed (e.g. a full medium)
    Rename,  // it could not take the target's place
    DirectorySync,  // in place, but the directory's sync failed: a power loss may undo it
};

// 0, or the negated errno of the step that failed, which *failedStep (when given) names.
int replaceFileContents(const std::string& path, const char* data, size_t size,
                        FileReplaceStep* failedStep = nullptr);
inline int replaceFileContents(const std::string& path, const std::string& text,
                               FileReplaceStep* failedStep = nullptr) {
    return replaceFileContents(path, text.data(), text.size(), failedStep);
}

// As replaceFileContents, for a file holding a secret: the new file is readable and writable by
// its owner only (0600, whatever the umask and the replaced file's bits) from its creation on.
int replacePrivateFileContents(const std::string& path, const std::string& text,
                               FileReplaceStep* failedStep = nullptr);

// Removes `path` so that a power loss cannot bring it back (the directory is synced): 0 (also when
// it was gone already), or a negated errno.
int removeFileDurably(const std::string& path);
