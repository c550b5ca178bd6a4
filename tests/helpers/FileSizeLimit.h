#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace grol::testing
{

// While it lives, no file this program writes grows beyond `bytes`: a write that crosses the limit
// stops short and the next one fails, as on a full disk (SIGXFSZ, which would end the program, is
// ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit (long long bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &before);
        handlerBefore = std::signal (SIGXFSZ, SIG_IGN);
        auto limit = before;
        limit.rlim_cur = (rlim_t) bytes;
        EXPECT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, handlerBefore);
    }

private:
    rlimit before {};
    void (*handlerBefore) (int) = SIG_DFL;
};

} // namespace grol::testing
