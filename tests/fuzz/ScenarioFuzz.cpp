// The simulator's scenario language on any input: a script is refused with a
// ScenarioError or read, and what is read plans or is refused, never a crash. What is
// read writes back as a script that reads the same.

#include "Scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ordelsim::Scenario scenario;
    try {
        scenario = ordelsim::parseScenario(text);
    } catch (const ordelsim::ScenarioError &) {
        return 0;
    }
    // Unrolled repeats can be long; a short look is enough for the round trip.
    if (scenario.steps.size() <= 2000) {
        const std::string written = ordelsim::formatScenario(scenario);
        try {
            if (ordelsim::formatScenario(ordelsim::parseScenario(written)) != written) {
                fprintf(stderr, "a script written back does not read the same\n");
                std::abort();
            }
        } catch (const ordelsim::ScenarioError &e) {
            fprintf(stderr, "a script written back is refused: %s\n", e.what());
            std::abort();
        }
    }
    try {
        (void)ordelsim::planScenario(scenario, (size & 1) != 0);
    } catch (const ordelsim::ScenarioError &) {
    }
    return 0;
}
