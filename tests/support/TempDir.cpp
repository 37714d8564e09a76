/*
 * Creates and removes the temporary directories of tests, points the system root into one, and
 * reads and writes whole files.
 */
#include "TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "SystemPaths.h"

namespace Kelvane::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kelvane-XXXXXX";
    // mkdtemp() writes the final name over the X's in place, so it needs a writable,
    // NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    mPath = buffer.data();
}

TempDir::~TempDir() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

std::string TempDir::file(const std::string& relative) const { return mPath + "/" + relative; }

ScopedSystemRoot::ScopedSystemRoot() : mPrevious(systemRoot()) { setSystemRoot(mDir.path()); }

// The body runs before the members are destroyed, so the root is restored while mDir still exists.
ScopedSystemRoot::~ScopedSystemRoot() { setSystemRoot(mPrevious); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace Kelvane::test
