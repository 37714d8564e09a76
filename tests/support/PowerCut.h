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
// Use: make the PowerCut once the test has written its own files under the root; start the
// programs with environment() added; to cut, kill every program (SIGKILL) and call cut(); then
// start them again. Under one process a unit test simply calls cut() where the power goes.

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

  private:
    void syncEverything() const;

    std::string mRoot;
    TempDir mImages;
    std::string mPreviousImages;
};

}  // namespace Kelvane::test
