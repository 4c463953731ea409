#pragma once

#include <cstdio>

// What a start-up probe tells bench_startup, a line at a time on its standard output.
inline void report(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}
