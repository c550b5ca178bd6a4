#include "Generator.h"

#include "FunkDisco.h"
#include "LatinTechHouse.h"
#include "MinDeepTech.h"
#include "MinimalBass.h"
#include "TechHouse.h"
#include "UkGarage.h"

namespace grol
{

Bassline generateBassline (const GeneratorParams& params)
{
    using StyleGenerator = Bassline (*) (const GeneratorParams&);
    // Indexed by style; each style generator seeds its own random generator from the clamped seed.
    static constexpr StyleGenerator styles[numGenres] = {
        generateTechHouse,   generateLatinTechHouse, generateMinDeepTech,
        generateMinimalBass, generateFunkDisco,      generateUkGarage,
    };
    const auto p = clampParams (params);
    return styles[p.genre](p);
}

} // namespace grol
