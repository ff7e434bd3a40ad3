#pragma once

#include "SerialLink.h"

// The link's steps on the test's own clock: the wait the link is in passes when the test
// says so, at once, and the clock moves on by that wait. No event loop, no sleeps.
class StepClock {
public:
    explicit StepClock(SerialLink &link) : m_link(link) {}

    qint64 now() const { return m_now; }

    // The present wait passes; false when the link waits for nothing.
    bool step()
    {
        if (!m_link.stepTimer().isActive())
            return false;
        m_now += m_link.stepTimer().interval();
        m_link.stepDue();
        return true;
    }

    // Every wait passes until no step is left.
    void runSteps()
    {
        for (int steps = 0; steps < 10000 && step(); ++steps) {
        }
    }

private:
    SerialLink &m_link;
    qint64 m_now = 0;
};
