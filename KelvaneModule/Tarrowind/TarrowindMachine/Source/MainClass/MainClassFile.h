#pragma once
// The node class's named-file fetch: once the machine announces a storage medium and the node is
// ready, the file named through SetMainDataClassFileApi is loaded into the caller's buffer (the
// operator identity file of the machine facade). The medium going away starts over. On the
// UpdateMain thread only.

#include <cstdint>

enum : uint8_t {
    MD_FILE_STATE_RESET = 0,
    MD_FILE_STATE_IDLE = 1,
    MD_FILE_STATE_MEDIA_PRESENT = 2,
    MD_FILE_STATE_API_FILE_LOAD = 3,
    MD_FILE_STATE_API_FILE_WAIT = 4,
    MD_FILE_STATE_API_FILE_DONE = 5,
    MD_FILE_STATE_MEDIA_PRESENT_IDLE = 6,
};

constexpr uint16_t MD_FILE_NAME_SIZE = 256;
constexpr uint16_t MD_FILE_DELAY_1MS = 1000;

typedef struct {
    uint8_t State;
    uint32_t FileResult;  // the file task's result: 0 failed, 1 done, other values pending
    uint16_t Timer1ms;
    char ApiFileName[MD_FILE_NAME_SIZE];
    uint8_t* ApiFileBuffer;
    uint32_t* ApiFileSize;
    uint32_t ApiFileSizeMax;
    uint32_t LoadedSize;
    uint8_t ApiChanged;  // a new file was named while a fetch was under way: fetch again after it
} MAIN_DATA_CLASS_FILE_T;

extern MAIN_DATA_CLASS_FILE_T MainDataClassFileData;

void InitializeMainDataClassFile(void);
// The file to fetch: name, destination, where its size goes and the destination's capacity.
// All zero switches the fetch off. A new file while the medium is present is fetched anew.
void SetMainDataClassFileApi(const char* name, uint8_t* buffer, uint32_t* size, uint32_t capacity);
void PeriodicMainDataClassFileTask(uint16_t elapsed1ms);
