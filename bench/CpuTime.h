#pragma once

#include <sys/resource.h>

namespace blumo::bench {

// CPU seconds this process has used so far, user and system; child processes are not counted.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace blumo::bench
