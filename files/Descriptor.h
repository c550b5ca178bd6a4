/*
 * Owns one POSIX descriptor: a move hands it over and leaves -1 behind, and reset or the
 * destructor closes it once.
 */
#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
#include <unistd.h>
#include <utility>

namespace grol
{

// An open file descriptor, closed with its owner.
struct Descriptor
{
    explicit Descriptor (int f = -1) noexcept : fd (f) {}
    Descriptor (Descriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        // Skipping self-move keeps the descriptor from being closed while still held.
        if (this != &other)
        {
            reset();
            fd = std::exchange (other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() noexcept
    {
        if (fd >= 0)
            ::close (std::exchange (fd, -1));
    }
    bool valid() const noexcept { return fd >= 0; }

    int fd;
};

} // namespace grol
#endif
