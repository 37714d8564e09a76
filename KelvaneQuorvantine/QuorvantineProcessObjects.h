#pragma once
// The program's process-wide objects that no library part defines itself: the two I/O module
// bridges, the part settings store and the two part settings (selected, being downloaded).
// Built before main, destroyed after it; main thread only.

#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"

extern ADAMInterface g_AdamInterface;
extern RtaInterface g_EipInterface;
extern SettingsRepository g_SettingsRepository;
extern PartSettings g_ReceivePartSettings;
extern PartSettings g_CurrentPartSettings;
