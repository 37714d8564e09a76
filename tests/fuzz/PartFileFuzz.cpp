// A part settings file as the repository finds it on the SD card, written by an earlier run or
// changed outside the program: the input is stored as part 1's file and looked up through a new
// repository. A part that loads must write itself out, read back and write the same text again
// (a part without welds once more, as it reads back with its default weld).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/Json/JsonTree.h"
#include "FuzzSupport.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "SystemPaths.h"

namespace {

constexpr WORD kPartId = 1;

// The process's own system root, removed when the process ends normally.
struct FuzzRoot {
    FuzzRoot() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = ::access("/dev/shm", W_OK) == 0    ? "/dev/shm"
                                 : (tmp != nullptr && *tmp != '\0') ? tmp
                                                                    : "/tmp";
        path = base + "/kelvane-fuzz-parts-" + std::to_string(::getpid());
        Kelvane::setSystemRoot(path);
        ready = Kelvane::makeDirectories(SettingsRepository().GetFileDirectory()) == 0;
    }
    ~FuzzRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    bool ready = false;
};

std::string textOf(const PartSettings& part) {
    JsonTree object(cJSON_CreateObject());
    if (object == nullptr || !part.WriteToJSON(object.get())) {
        return {};
    }
    char* printed = cJSON_PrintUnformatted(object.get());
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    return text;
}

// Reads a part from `text` and writes it out again into `out`.
bool readBack(const std::string& text, std::string* out) {
    JsonTree tree(cJSON_Parse(text.c_str()));
    PartSettings part(kPartId);
    if (tree == nullptr || !part.ReadFromJSON(tree.get())) {
        return false;
    }
    *out = textOf(part);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    static FuzzRoot root;
    if (!root.ready) {
        return 0;
    }
    SettingsRepository repository;
    const std::string path = repository.GetCompleteFileName(kPartId);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        return 0;
    }
    const PartSettings* part = repository.GetPartById(kPartId);
    if (part == nullptr) {
        return 0;
    }
    const std::string first = textOf(*part);
    std::string second;
    if (!readBack(first, &second)) {
        std::abort();
    }
    // A part without welds is written without them and reads back with its one default weld;
    // from there on the text holds.
    std::string third;
    if ((part->GetNumberOfWelds() != 0 && second != first) || !readBack(second, &third) || third != second) {
        std::abort();
    }
    return 0;
}
