#pragma once

#include "PatternTypes.h"

// The MIN DEEP TECH style.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateMinDeepTech (const GeneratorParams& clamped);

} // namespace grol
