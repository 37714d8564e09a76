#pragma once
// Making written data survive a power loss: the one place where the system asks the medium to
// hold what it wrote (a file's data, a directory's names, a shared mapping's pages).
//
// Every such request in the system goes through these functions, so that a test can see what a
// power cut would keep. In builds with KELVANE_TEST_HOOKS each successful call also keeps an
// image of what it made durable in the directory named by setSyncImageDirectory() or, for whole
// programs, by the environment variable KELVANE_SYNC_IMAGES (read once at start-up): a file's
// bytes at its last sync, and a directory's regular files at its last sync (a name created,
// renamed or removed since is not yet durable). durableImageOf() reads them back, and
// tests/support/PowerCut.h puts a tree back from them. The same builds can make a sync fail
// (setSyncFailure), and a program stop itself just after a given sync (KELVANE_SYNC_STOP, see
// DurableSync.cpp), for a cut at that point. Production builds only sync.
//
// All calls block until the medium has the data. Thread safety: any thread; the test settings are
// meant for set-up, before the code under test runs.

#include <cstddef>
#include <string>

#ifdef KELVANE_TEST_HOOKS
#include <map>
#include <optional>
#endif

namespace Kelvane {

// Writes all of `size` bytes at `fd`'s offset, the step before a sync (a write may take only part,
// or be interrupted). 0 or a negative errno.
int writeAll(int fd, const char* data, size_t size);

// fsync of an open file; `path` names it for the tests (its current or last name). 0 or a
// negative errno.
int syncFile(int fd, const std::string& path);

// fsync of a directory, which makes the names created, renamed or removed in it durable. 0 or a
// negative errno.
int syncDirectory(const std::string& directory);

// The directory that holds `path` ("." for a bare name), and its last component.
std::string directoryOf(const std::string& path);
std::string nameOf(const std::string& path);

// syncDirectory of the directory that holds `path`.
int syncDirectoryOf(const std::string& path);

// msync (MS_SYNC) of the pages that hold the bytes [offset, offset + length) of the open file
// `fd`, named `path`, through `mapping`, a shared mapping of the file from its start. Only those
// pages are made durable (a test's image keeps the rest as the file's last sync left it); the
// others reach the medium whenever the kernel writes them back. 0 or a negative errno.
int syncMappedRange(void* mapping, size_t offset, size_t length, int fd, const std::string& path);

#ifdef KELVANE_TEST_HOOKS
// Where images are kept; "" keeps none. Overrides KELVANE_SYNC_IMAGES.
void setSyncImageDirectory(const std::string& directory);
std::string syncImageDirectory();

// What the syncs so far made durable in `directory`: its regular files by name, each with its
// bytes; nullopt when the directory was never synced while images were kept.
std::optional<std::map<std::string, std::string>> durableImageOf(const std::string& directory);

// The syncs of `path` (syncFile and syncMappedRange, failed ones too) since the process started.
size_t syncCount(const std::string& path);

// Every later sync of a path that begins with `pathPrefix` fails with -error and keeps no image
// ("" makes every sync succeed again).
void setSyncFailure(const std::string& pathPrefix, int error);
#endif

}  // namespace Kelvane
