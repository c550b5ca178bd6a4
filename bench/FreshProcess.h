#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Runs this program again in a fresh process, for a figure that only a process's first run shows
// (a first open, a peak of memory): with these arguments and this program's environment, changed
// by `variables` ("NAME=value" each, replacing a variable of that name). Returns what it printed,
// or nothing when it could not run or failed.
inline std::optional<std::string> outputOfFreshProcess (std::vector<std::string> arguments,
                                                        const std::vector<std::string>& variables = {})
{
    // Everything is made before the fork: between fork and exec only the simplest calls are safe.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        bool replaced = false;
        for (const auto& v : variables)
            replaced = replaced || std::strncmp (*e, v.c_str(), v.find ('=') + 1) == 0;
        if (! replaced)
            environment.emplace_back (*e);
    }
    environment.insert (environment.end(), variables.begin(), variables.end());
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& v : environment)
        envp.push_back (v.data());
    envp.push_back (nullptr);

    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (pipeEnds[1], STDOUT_FILENO);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        execve ("/proc/self/exe", argv.data(), envp.data());
        _exit (127);
    }
    close (pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; child > 0 && (got = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        output.append (buffer, (size_t) got);
    close (pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    return output;
}
