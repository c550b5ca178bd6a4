/*
 * Counts the heap allocations each thread makes while a ScopedAllocationCount is alive, by
 * replacing the global operator new and delete and, under glibc without a sanitizer, malloc,
 * calloc and realloc. Every counting entry point calls noteAllocation, which adds one only while
 * countingDepth is above zero. A scope raises that depth and remembers the total, and count() is
 * the difference. operator new takes memory from an uncounted allocator, so one request is counted
 * once, and every delete form returns memory with free.
 */
#include "alloc_counter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Sanitizers interpose malloc themselves; under them only operator new is counted.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define GROL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Compilers that signal a sanitizer only through these macros also turn malloc counting off.
#define GROL_SANITIZED 1
#endif

#if defined(__GLIBC__) && ! defined(GROL_SANITIZED)
#define GROL_COUNT_MALLOC 1
#endif

#if GROL_COUNT_MALLOC
extern "C"
{
    // glibc's own allocator entry points, so that the replacement malloc, calloc and realloc below
    // can reach the real allocator without calling themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
}
#endif

// The counters are plain thread-locals of the program itself (static TLS), so reading them inside
// an allocation function never allocates.
namespace
{
// countingDepth is how many scopes are nested on this thread. allocations only grows, and each
// scope subtracts its own starting value.
thread_local int countingDepth = 0;
thread_local int64_t allocations = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}

// The allocator behind operator new, uncounted (malloc itself counts under glibc).
inline void* rawMalloc (std::size_t size) noexcept
{
#if GROL_COUNT_MALLOC
    // A zero-byte request becomes one byte, so operator new still gets a usable non-null pointer
    // rather than whatever malloc (0) returns.
    return __libc_malloc (size == 0 ? 1 : size);
#else
    return std::malloc (size == 0 ? 1 : size);
#endif
}

inline void* rawAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof (void*). On a 64-bit build an
    // alignment of 4 is raised to 8.
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    return posix_memalign (&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

// Counted once before the loop, so retries after a new_handler add nothing. The handler is called
// until memory is found, and bad_alloc is thrown once no handler is set.
void* allocateOrThrow (std::size_t size)
{
    noteAllocation();
    for (;;)
    {
        if (void* p = rawMalloc (size))
            return p;
        auto handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    for (;;)
    {
        if (void* p = rawAligned (size, alignment))
            return p;
        auto handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}
} // namespace

namespace grol::test
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    ++countingDepth;
    // With allocations at 10 here and at 13 later, count() gives 3.
    startCount = allocations;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    // Only the depth drops, so an enclosing scope still sees what an inner one counted.
    --countingDepth;
}

int64_t ScopedAllocationCount::count() const noexcept
{
    return allocations - startCount;
}
} // namespace grol::test

void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
// The nothrow forms count the request but return nullptr on failure, without calling the
// new_handler.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawMalloc (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawMalloc (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawAligned (size, alignment);
}

void operator delete (void* p) noexcept
{
    // Both rawMalloc and posix_memalign blocks are released with free, so every delete form can
    // share it.
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (p);
}

#if GROL_COUNT_MALLOC
// JUCE's HeapBlock (AudioBuffer, String, Array) allocates with malloc, not operator new; glibc lets
// the program interpose malloc and reach the real one through its __libc_ names.
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // A realloc counts as one allocation even when it shrinks or frees the block.
        noteAllocation();
        return __libc_realloc (p, size);
    }
}
#endif
