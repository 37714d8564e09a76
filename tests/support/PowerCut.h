#pragma once
// A simulated power cut for durability tests: every file under a root put back as it was when
// it was last made durable (KelvaneLib/DurableSync.h keeps the images).
//
// What a cut keeps, directory by directory under the root:
//   - a directory never synced (nor present when the PowerCut began) keeps none of its files;
//   - a synced directory keeps the regular files it listed at its last sync, each with the bytes
//     its file had at the file's last sync (none: empty), even when the name was renamed over
//     since; a file it did not list is removed.
// A file removed since is not brought back: the programs here only ever repeat work when a
// removed file returns, which a cut test does not need to provoke. Directories, sockets and
// links are left as they are.
//
// A cut can also fall while the kernel writes a file's dirty pages back, which it does in an order
// of its own: cutPages() leaves each page of one file as it was at the file's last sync or as it
// is now.
//
// Use: make the PowerCut once the test has written its own files under the root; start the
// programs with environment() added; to cut, kill every program (SIGKILL) and call cut(); then
// start them again. Under one process a unit test simply calls cut() where the power goes.

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "TempDir.h"

namespace Kelvane::test {

class PowerCut {
  public:
    // Keeps the images of this process's syncs in a fresh directory from now on, and takes
    // everything under `root` as on the medium already (as a sync of the whole system would).
    explicit PowerCut(const std::string& root);
    ~PowerCut();  // this process keeps no images any more
    PowerCut(const PowerCut&) = delete;
    PowerCut& operator=(const PowerCut&) = delete;

    // What a program started afterwards needs in its environment for its syncs to be kept.
    std::map<std::string, std::string> environment() const;

    // Puts the tree back as described above; what it leaves is on the medium, as after a real
    // cut. Every program writing under the root must be stopped first.
    void cut() const;

    // Puts back `file` alone as a cut during the write-back of its pages leaves it: page i
    // (pageSize() bytes) holds what it holds now when written(i), else what it held at the file's
    // last sync (zeros where the file was shorter). The bytes go into the file itself, so a
    // shared mapping of it in this process sees them; whatever maps it must not write meanwhile.
    void cutPages(const std::string& file, const std::function<bool(size_t page)>& written) const;
    static size_t pageSize();

  private:
    void syncEverything() const;

    std::string mRoot;
    TempDir mImages;
    std::string mPreviousImages;
};

}  // namespace Kelvane::test
