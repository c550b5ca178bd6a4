#include "UkGarage.h"

#include "Generator.h"

namespace grol
{

// Interim: runs TECH HOUSE until this style has its own generator.
Bassline generateUkGarage (const GeneratorParams& clamped)
{
    return generateTechHouse (clamped);
}

} // namespace grol
