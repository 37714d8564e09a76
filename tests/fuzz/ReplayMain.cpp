// Replays stored inputs through a fuzz target without fuzzing, so every build (gcc included)
// runs the whole corpus: each argument is a file or a directory whose regular files are read
// in name order. The exit status is 0 when every input ran to its end; a fault aborts on the
// spot, under the sanitizers of the build. An input far slower than the fuzzers allow is
// reported and fails the run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

// The fuzzers allow one second an input; sanitized debug builds, and the cross build under an
// emulator, run many times slower, so the replay only catches inputs that are far too slow.
constexpr auto kSlowInput = std::chrono::seconds(10);

bool readInput(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs given\n");
        return 2;
    }

    int failures = 0;
    std::vector<uint8_t> bytes;
    for (const auto& path : inputs) {
        if (!readInput(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            ++failures;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        // As under libFuzzer, an empty input still comes with a valid pointer.
        static const uint8_t kNoBytes = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size());
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > kSlowInput) {
            std::fprintf(
                stderr, "%s took %lld ms\n", path.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            ++failures;
        }
    }
    std::printf("%zu inputs replayed, %d failed\n", inputs.size(), failures);
    return failures == 0 ? 0 : 1;
}
