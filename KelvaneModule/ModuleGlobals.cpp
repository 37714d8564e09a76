#include "KelvaneModule/ModuleGlobals.h"

bool g_UpdateAPIOperatorInformation = false;
