#pragma once

#include "PatternTypes.h"

// The engine's entry for a fresh pattern: clamps the settings and hands them to the style's generator.
namespace grol
{

Bassline generateBassline (const GeneratorParams& params);

} // namespace grol
