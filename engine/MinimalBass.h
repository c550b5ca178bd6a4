#pragma once

#include "PatternTypes.h"

// The MINIMAL BASS style.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateMinimalBass (const GeneratorParams& clamped);

} // namespace grol
