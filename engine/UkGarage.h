#pragma once

#include "PatternTypes.h"

// The UK GARAGE style.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateUkGarage (const GeneratorParams& clamped);

} // namespace grol
