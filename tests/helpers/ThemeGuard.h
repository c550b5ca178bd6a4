#pragma once

#include "Palette.h"

namespace grol
{
// Restores the process-wide theme flag whatever a test does to it.
struct ThemeGuard
{
    ThemeGuard() = default;
    explicit ThemeGuard (bool dark) { isDarkTheme = dark; }
    ~ThemeGuard() { isDarkTheme = saved; }

    const bool saved = isDarkTheme;
};
} // namespace grol
