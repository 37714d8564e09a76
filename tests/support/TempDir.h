#pragma once
// Test scaffolding: a fresh temporary directory, and a system root moved into one for the
// lifetime of a test.

#include <string>

namespace Kelvane::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;

private:
    std::string mPath;
};

// Points the system root at a fresh temporary directory and restores the previous root after.
class ScopedSystemRoot {
public:
    ScopedSystemRoot();
    ~ScopedSystemRoot();
    ScopedSystemRoot(const ScopedSystemRoot&) = delete;
    ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;

    const std::string& path() const { return mDir.path(); }
    // The root followed by an absolute device path.
    std::string file(const std::string& devicePath) const { return mDir.path() + devicePath; }

private:
    TempDir mDir;
    std::string mPrevious;
};

// Whole file contents; empty when the file cannot be read.
std::string readFile(const std::string& path);
// Writes (replaces) a file; true on success.
bool writeFile(const std::string& path, const std::string& content);

}  // namespace Kelvane::test
