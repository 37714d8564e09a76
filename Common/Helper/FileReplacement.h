#pragma once
// The replacement of whole files lives in libKelvane, whose message serial file needs it too.
#include "KelvaneLib/FileReplacement.h"
