#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

// libFuzzer's own mutation of a byte buffer (bit flips, inserted and copied bytes, dictionary
// words), for a custom mutator to fall back on.
extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

// What the harnesses' format-aware mutators share: their randomness, drawn from the seed libFuzzer
// gives each mutation so that a run can be repeated, and byte-level mutation of a part of an input.
namespace grol::fuzz
{

// Inputs and their parts are kept as std::string: short ones (a MIDI event) need no allocation.
using ByteString = std::string;

class MutationRandom
{
public:
    explicit MutationRandom (unsigned seed) : engine (seed) {}

    // 0 to n - 1 (0 when n is 0).
    size_t below (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (engine); }
    bool oneIn (size_t n) { return below (n) == 0; }
    uint8_t byte() { return (uint8_t) below (256); }
    uint32_t word() { return (uint32_t) engine(); }

    // 1 to `most`, each power of two as likely as the next: mostly a few, now and then thousands.
    size_t count (size_t most)
    {
        if (most <= 1)
            return 1;
        size_t bits = 0;
        while (bits < 63 && ((size_t) 1 << (bits + 1)) <= most)
            ++bits;
        const auto upTo = std::min (most, (size_t) 1 << below (bits + 1));
        return 1 + below (upTo);
    }

    template <typename T, size_t n>
    const T& pick (const T (&choices)[n])
    {
        return choices[below (n)];
    }

private:
    std::mt19937 engine;
};

// libFuzzer's byte mutation of `bytes`, which may grow up to `maxSize`.
inline void mutateBytes (ByteString& bytes, size_t maxSize)
{
    const auto size = bytes.size();
    bytes.resize (std::max (maxSize, size));
    bytes.resize (LLVMFuzzerMutate (reinterpret_cast<uint8_t*> (bytes.data()), size, bytes.size()));
}

// Hands a mutated input back to libFuzzer: 0 (nothing made) when it does not fit.
inline size_t copyOut (const ByteString& bytes, uint8_t* out, size_t maxSize)
{
    if (bytes.empty() || bytes.size() > maxSize)
        return 0;
    std::memcpy (out, bytes.data(), bytes.size());
    return bytes.size();
}

inline void appendBigEndian (ByteString& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back ((char) (uint8_t) (value >> (8 * i)));
}

inline void appendLittleEndian (ByteString& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((char) (uint8_t) (value >> (8 * i)));
}

inline uint32_t readBigEndian (const ByteString& in, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | (uint8_t) in[at + (size_t) i];
    return value;
}

// What the format-aware mutators share: their randomness, the largest input, and what they do
// with an input they cannot read or part of the time: libFuzzer's byte mutation, or a splice of
// two inputs.
class MutatorBase
{
public:
    MutatorBase (unsigned seed, size_t maxSize) : random (seed), maxSize (maxSize) {}

    ByteString byteMutation (const ByteString& input)
    {
        auto bytes = input;
        mutateBytes (bytes, maxSize);
        return bytes;
    }

    ByteString splice (const ByteString& first, const ByteString& second)
    {
        return first.substr (0, random.below (first.size() + 1)) + second.substr (random.below (second.size() + 1));
    }

protected:
    MutationRandom random;
    size_t maxSize;
};

} // namespace grol::fuzz

// Defines libFuzzer's LLVMFuzzerCustomMutator and LLVMFuzzerCustomCrossOver for a harness with a
// mutator class (made from libFuzzer's seed and the largest input, with mutate and crossOver).
#define GROL_FUZZ_CUSTOM_MUTATOR(Mutator)                                                                            \
    extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)        \
    {                                                                                                                \
        Mutator mutator (seed, maxSize);                                                                             \
        return grol::fuzz::copyOut (                                                                                 \
            mutator.mutate (grol::fuzz::ByteString (reinterpret_cast<const char*> (data), size)), data, maxSize);    \
    }                                                                                                                \
    extern "C" size_t LLVMFuzzerCustomCrossOver (const uint8_t* first, size_t firstSize, const uint8_t* second,      \
                                                 size_t secondSize, uint8_t* out, size_t maxSize, unsigned int seed) \
    {                                                                                                                \
        Mutator mutator (seed, maxSize);                                                                             \
        return grol::fuzz::copyOut (                                                                                 \
            mutator.crossOver (grol::fuzz::ByteString (reinterpret_cast<const char*> (first), firstSize),            \
                               grol::fuzz::ByteString (reinterpret_cast<const char*> (second), secondSize)),         \
            out, maxSize);                                                                                           \
    }
