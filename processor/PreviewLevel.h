#pragma once

// A level change moves in a straight line across the block instead of stepping at its start.
namespace grol
{

// The level at sample `position` of a block of `length` samples whose level moves from `from`
// (the level before the block) to `to`, which the block's last sample reaches.
inline float rampedLevel (int position, float from, float to, int length) noexcept
{
    if (position + 1 >= length)
        return to;
    return from + (to - from) * ((float) (position + 1) / (float) length);
}

} // namespace grol
