#pragma once
// Whether an SD card is mounted: an entry of the media directory (/run/media/ on the device)
// whose name contains "mmcblk". False too when the directory cannot be read.

#include <string>

bool isSdCardMounted(const std::string& mediaDirectory);
