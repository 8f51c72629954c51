#pragma once

// Fuzz targets that build setups include this once: libFuzzer calls it
// before the first input, and the setups get their components as the
// program installs them at start-up.

#include "app/Composition.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    app::InstallComposition();
    return 0;
}
