#pragma once

#include "PatternTypes.h"

// The LATIN TECH HOUSE style.
namespace grol
{

// Takes clamped parameters (generateBassline clamps before it dispatches).
Bassline generateLatinTechHouse (const GeneratorParams& clamped);

} // namespace grol
