#pragma once

// The short form of every benchmark program: "--short" among its arguments asks for a second or
// two of work through the same code paths and with the same self-checks, so that CI can run
// each benchmark and a broken one fails there. Its figures mean nothing.

#include <cstring>

namespace Kelvane::bench {

// True when "--short" is among the arguments; it is taken out, so the positional arguments keep
// their places.
inline bool takeShortFlag(int& argc, char** argv) {
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

}  // namespace Kelvane::bench
