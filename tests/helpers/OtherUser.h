#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs code as a user the system's permissions apply to. The tests run as root here, and root reads
// and searches everything: what a user meets in a folder or file of mode 0000 shows only in a
// process of another user.
namespace grol::testing
{

// The user a root test process becomes: nobody.
constexpr uid_t unprivilegedUser = 65534;

// The user such code runs as: unprivilegedUser for root, else this user.
inline uid_t userForPermissionTests()
{
    return ::geteuid() == 0 ? unprivilegedUser : ::geteuid();
}

// Runs the function in a child process as userForPermissionTests and returns the text it returned;
// "child failed" when the child could not become that user or ended otherwise. The child runs only
// the function (no other thread of this process) and ends without running this one's exit code.
inline std::string runAsUserForPermissionTests (const std::function<std::string()>& function)
{
    int pipeFds[2];
    if (::pipe (pipeFds) != 0)
        return "child failed";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (pipeFds[0]);
        const auto user = userForPermissionTests();
        if (::geteuid() == 0
            && (::setgroups (0, nullptr) != 0 || ::setresgid (user, user, user) != 0
                || ::setresuid (user, user, user) != 0))
            ::_exit (2);
        const auto text = function();
        for (size_t done = 0; done < text.size();)
        {
            const auto n = ::write (pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit (3);
            done += (size_t) n;
        }
        ::_exit (0);
    }
    ::close (pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (pipeFds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        text.append (buffer, (size_t) n);
    }
    ::close (pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child failed";
    return text;
}

} // namespace grol::testing
