/*
 * Defines the five process-wide objects, constructed in the order written here.
 */
#include "KelvaneQuorvantine/QuorvantineProcessObjects.h"

ADAMInterface g_AdamInterface;
RtaInterface g_EipInterface;
SettingsRepository g_SettingsRepository;
PartSettings g_ReceivePartSettings(0);
PartSettings g_CurrentPartSettings(0);
