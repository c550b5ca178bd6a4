// Pins the exact notes of a fixed set of seeds and settings per style. Any change to a generator or
// to the random generator fails here. When a change of notes is intended, rewrite a style's table:
//   GROL_UPDATE_GOLDEN=<style key or "all"> ./grol_engine_tests --gtest_filter='Golden*'
#include "Generator.h"
#include "PatternChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace grol;
using grol::testing::makeParams;

namespace
{
// Settings shared by every style's table: (seed, density, key, scale, range, slide, bars, swing,
// length, base note).
std::vector<GeneratorParams> goldenCases (int genre)
{
    return {
        makeParams (genre, 1, 0.5f, 0, 0, 2, 0.25f, 1, 0.0f, 0.35f, 48),
        makeParams (genre, 48213, 0.8f, 9, 2, 3, 0.6f, 4, 0.3f, 0.7f, 36),
        makeParams (genre, 999999, 0.0f, 11, 4, 1, 1.0f, 2, 1.0f, 0.0f, 24),
        makeParams (genre, 777, 1.0f, 3, 5, 2, 0.0f, 4, 0.5f, 1.0f, 48),
        makeParams (genre, 31337, 0.35f, 7, 1, 2, 0.25f, 2, 0.1f, 0.35f, 36),
        makeParams (genre, 2, 0.65f, 0, 3, 3, 0.5f, 1, 0.0f, 0.5f, 48),
        makeParams (genre, 123456, 0.2f, 5, 0, 2, 0.9f, 2, 0.7f, 0.15f, 24),
        makeParams (genre, 65535, 0.9f, 2, 4, 3, 0.1f, 4, 0.2f, 0.85f, 36),
    };
}

std::string formatNotes (const Bassline& b)
{
    std::ostringstream s;
    s << b.bars << ' ' << b.lengthTicks << ' ' << b.seed << " |";
    for (const auto& n : b.notes)
        s << ' ' << n.tick << ':' << n.length << ':' << n.pitch << ':' << n.velocity << ':' << (n.slide ? 1 : 0);
    return s.str();
}

std::string goldenPath (int genre)
{
    return std::string (GROL_GOLDEN_DIR) + "/" + genreKey (genre) + ".txt";
}

bool shouldUpdate (int genre)
{
    const char* env = std::getenv ("GROL_UPDATE_GOLDEN");
    return env != nullptr && (std::string (env) == "all" || std::string (env) == genreKey (genre));
}

class Golden : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (Golden, EveryStyleReproducesItsTable)
{
    const int genre = GetParam();
    const auto cases = goldenCases (genre);
    std::vector<std::string> actual;
    for (const auto& p : cases)
        actual.push_back (formatNotes (generateBassline (p)));

    if (shouldUpdate (genre))
    {
        std::ofstream out (goldenPath (genre));
        for (const auto& line : actual)
            out << line << '\n';
        ASSERT_TRUE (out.good());
        return;
    }

    std::ifstream in (goldenPath (genre));
    ASSERT_TRUE (in.good()) << "missing golden table " << goldenPath (genre);
    std::vector<std::string> expected;
    for (std::string line; std::getline (in, line);)
        if (! line.empty())
            expected.push_back (line);
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << grol::testing::describe (cases[i]);
}

INSTANTIATE_TEST_SUITE_P (AllStyles, Golden, ::testing::Range (0, numGenres),
                          [] (const auto& info) { return std::string (genreKey (info.param)); });

// Properties every style keeps over many seeds and settings.
TEST (Generation, EveryStyleKeepsItsInvariants)
{
    const float amounts[] = { 0.0f, 0.3f, 0.77f, 1.0f };
    for (int genre = 0; genre < numGenres; ++genre)
    {
        // MIN DEEP TECH may put two notes on one tick.
        const bool ticksMayRepeat = genre == 2;
        for (int seed = 1; seed <= 60; ++seed)
        {
            const float a = amounts[seed % 4];
            const float b = amounts[(seed / 4) % 4];
            const int bars[] = { 1, 2, 4 };
            const auto p = makeParams (genre, seed * 7919, a, seed % 12, seed % 6, 1 + seed % 3, b, bars[seed % 3],
                                       amounts[(seed / 16) % 4], 1.0f - a, 24 + 12 * (seed % 3));
            const auto pattern = generateBassline (p);
            grol::testing::expectWellFormed (pattern, p, ticksMayRepeat);
            EXPECT_EQ (generateBassline (p).notes, pattern.notes) << "same seed, same notes";
        }
    }
}
