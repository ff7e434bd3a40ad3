#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Milliseconds of a measured time, as the figures give them.
template <typename Rep, typename Period> double ms(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One line of figures for a set of milliseconds; `counted` names what each value is.
inline void printStatistics(const char *what, std::vector<double> values, const char *counted = "values")
{
    if (values.empty()) {
        std::printf("%s: nothing measured\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)]; };
    double sum = 0;
    for (double v : values)
        sum += v;
    std::printf("%s (ms), %zu %s:\n  min %.1f  median %.1f  mean %.1f  p90 %.1f  p99 %.1f  max %.1f\n", what,
                values.size(), counted, values.front(), at(0.5), sum / static_cast<double>(values.size()), at(0.9),
                at(0.99), values.back());
}
