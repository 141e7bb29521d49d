#pragma once
// Bounds on our own speed in tests. The sanitizer build runs our code several
// times slower, unoptimised; there a bound that measures how fast our code
// does something (a start, a render, an exit) is stretched by the same factor
// as the accessibility layer's limits. In every other build the factor is 1.

#ifndef VANTLE_TEST_TIME_SCALE
#define VANTLE_TEST_TIME_SCALE 1
#endif

namespace vantle::test {

inline constexpr int timeScale = VANTLE_TEST_TIME_SCALE;
static_assert(timeScale >= 1, "the time scale stretches bounds, it never shortens them");

constexpr int scaledMs(int ms) { return ms * timeScale; }

} // namespace vantle::test
