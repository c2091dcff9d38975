#pragma once

#include <QtGlobal>
#include <ctime>

// Time bounds in tests measure the processor time of the test's own thread, so
// that a machine busy with other work does not fail them.
inline qint64 threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether this is the sanitizer build (AddressSanitizer, with g++ or clang).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif
#else
inline constexpr bool addressSanitizer = false;
#endif

// How much slower the sanitizer build runs the same code; bounds written for
// the plain build are multiplied by it.
inline constexpr int sanitizerSlowdown = addressSanitizer ? 10 : 1;
