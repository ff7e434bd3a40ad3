#pragma once

#include <array>
#include <chrono>
#include <random>

// Hook events at random moments for the latency measurements: each lifts or puts down
// the handset of a random extension, after a pause of 0 to maxGap ms, so that the events
// fall anywhere in the monitor's 200 ms cycle. The same seed, the same events.
class RandomHookEvents {
public:
    struct Event {
        std::chrono::milliseconds pause;
        int row;
        int state; // 1 lifted, 0 put down
    };

    RandomHookEvents(unsigned seed, int maxGapMs) : m_random(seed), m_maxGap(maxGapMs) {}

    Event next()
    {
        const auto pause = std::chrono::milliseconds(
            m_maxGap > 0 ? static_cast<int>(m_random() % static_cast<unsigned>(m_maxGap + 1)) : 0);
        const int row = static_cast<int>(m_random() % 8);
        int &hook = m_hook[static_cast<std::size_t>(row)];
        hook = 1 - hook;
        return {pause, row, hook};
    }

private:
    std::mt19937 m_random;
    int m_maxGap;
    std::array<int, 8> m_hook{};
};
