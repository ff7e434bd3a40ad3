#include "LiveState.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

struct PathsCase {
    const char *name;
    const char *given;    // JSON
    const char *expected; // JSON
};

class PathsForOthers : public ::testing::TestWithParam<PathsCase> {};

// What a viewer on another machine is told in place of the service's paths: the names.
TEST_P(PathsForOthers, BecomeNames)
{
    const QJsonObject given = QJsonDocument::fromJson(GetParam().given).object();
    const QJsonObject expected = QJsonDocument::fromJson(GetParam().expected).object();
    EXPECT_EQ(LiveState::withoutPaths(given), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Views, PathsForOthers,
    ::testing::Values(
        PathsCase{"Snapshot",
                  R"({"capture":{"file":"/var/lib/daverurd/17-12-26.log","waiting_lines":0},
                      "line":{"state":"up","reason":"","device":"/dev/serial/by-id/usb-FTDI-if00-port0"},"rows":[]})",
                  R"({"capture":{"file":"17-12-26.log","waiting_lines":0},
                      "line":{"state":"up","reason":"","device":"usb-FTDI-if00-port0"},"rows":[]})"},
        PathsCase{"CaptureEvent", R"({"file":"/srv/calls/17-12-26.log","waiting_lines":2,"time":"t"})",
                  R"({"file":"17-12-26.log","waiting_lines":2,"time":"t"})"},
        PathsCase{"NotCapturing", R"({"capture":{"file":"","waiting_lines":0}})",
                  R"({"capture":{"file":"","waiting_lines":0}})"},
        // Other events carry no paths and pass unchanged; a call's file is its name already.
        PathsCase{"RowEvent", R"({"extension":21,"description":"/etc","digits":"","lifted":true})",
                  R"({"extension":21,"description":"/etc","digits":"","lifted":true})"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
