#pragma once
// What every fuzz target shares: a check that stops the run with a message (a decoder's own errors are fine;
// a broken promise of its header is a finding). Free of Qt, as the method codec is.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define VL_FUZZ_CHECK(condition)                                                                        \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            std::fprintf(stderr, "[fuzz] check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                               \
        }                                                                                               \
    } while (false)
