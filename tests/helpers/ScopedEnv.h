#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace grol::testing
{

// Sets (or with nullptr removes) an environment variable for its lifetime.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (name))
            previous = old, hadPrevious = true;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    ~ScopedEnv()
    {
        if (hadPrevious)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }
    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    const char* name;
    std::string previous;
    bool hadPrevious = false;
};

// Makes the folder the working folder for its lifetime: where a relative path would land.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
    ScopedWorkingFolder (const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator= (const ScopedWorkingFolder&) = delete;

private:
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};

} // namespace grol::testing
