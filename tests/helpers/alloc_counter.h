#pragma once

#include <cstdint>

// Counts heap allocations made by the current thread while a ScopedAllocationCount is alive, for
// tests that code meant for the audio thread never allocates. Link alloc_counter.cpp into the test
// program: it replaces the global operator new (and, with glibc and no sanitizer, malloc, calloc
// and realloc, which JUCE's HeapBlock uses) by versions that count.
namespace grol::test
{

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    // Allocations on this thread since construction.
    int64_t count() const noexcept;

private:
    int64_t startCount = 0;
};

} // namespace grol::test
