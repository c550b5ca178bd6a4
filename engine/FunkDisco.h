#pragma once

#include "PatternTypes.h"

// The FUNK / DISCO HOUSE style.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateFunkDisco (const GeneratorParams& clamped);

} // namespace grol
