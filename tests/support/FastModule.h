#pragma once

#include "simulator/ModuleState.h"

// Slots 1-3 enrolled with fingers 1-3, and a finger placed and lifted within milliseconds, so that finger
// series run at test speed.
inline sim::ModuleConfig FastModule() {
    sim::ModuleConfig config;
    config.preEnrolled = 3;
    config.placeDelay = 20;
    config.liftDelay = 10;
    return config;
}
