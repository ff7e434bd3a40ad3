#include "MqttOptions.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char *name;
    const char *url;
    const char *host; // nullptr: refused
    int port;
    bool tls;
    const char *error; // part of the refusal
};

class BrokerUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrl, IsTakenOrRefusedWithAReason)
{
    MqttOptions options;
    const QString error = MqttOptions::parseUrl(QString::fromLatin1(GetParam().url), options);
    if (!GetParam().host) {
        EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().error))) << error.toStdString();
        return;
    }
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(options.host, QString::fromLatin1(GetParam().host));
    EXPECT_EQ(options.port, GetParam().port);
    EXPECT_EQ(options.tls, GetParam().tls);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, BrokerUrl,
    ::testing::Values(UrlCase{"PlainDefaultPort", "mqtt://broker.example", "broker.example", 1883, false, ""},
                      UrlCase{"TlsDefaultPort", "mqtts://broker.example", "broker.example", 8883, true, ""},
                      UrlCase{"ExplicitPort", "mqtt://10.0.0.5:11883", "10.0.0.5", 11883, false, ""},
                      UrlCase{"SchemeInCapitals", "MQTTS://hub:8884/", "hub", 8884, true, ""},
                      UrlCase{"Ipv6", "mqtt://[::1]:1884", "::1", 1884, false, ""},
                      UrlCase{"HttpScheme", "http://broker:1883", nullptr, 0, false, "unknown scheme 'http'"},
                      UrlCase{"TcpScheme", "tcp://broker:1883", nullptr, 0, false, "unknown scheme 'tcp'"},
                      UrlCase{"NoScheme", "broker", nullptr, 0, false, "no scheme"},
                      UrlCase{"PortZero", "mqtt://broker:0", nullptr, 0, false, "port 0 is outside 1..65535"},
                      UrlCase{"PortTooLarge", "mqtt://broker:65536", nullptr, 0, false, "not a broker URL"},
                      UrlCase{"PortNotANumber", "mqtt://broker:mqtt", nullptr, 0, false, "not a broker URL"},
                      UrlCase{"NoHost", "mqtt://:1883", nullptr, 0, false, "no host name"},
                      UrlCase{"PasswordInUrl", "mqtt://user:secret@broker", nullptr, 0, false,
                              "a login does not belong in the URL"},
                      UrlCase{"Path", "mqtt://broker/daverur", nullptr, 0, false, "no path"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SiteName, FromTheHostNameOrRefused)
{
    EXPECT_EQ(MqttOptions::siteFromHostName(QStringLiteral("pbx-box.office.example")), QStringLiteral("pbx-box"));
    EXPECT_EQ(MqttOptions::siteFromHostName(QStringLiteral("Büro 2")), QStringLiteral("B-ro-2"));
    EXPECT_EQ(MqttOptions::siteFromHostName(QString()), QStringLiteral("daverur"));
    EXPECT_TRUE(MqttOptions::isSiteName(QStringLiteral("north_2-a")));
    for (const char *bad : {"", "a/b", "a+b", "a#", "two words", "x.y"})
        EXPECT_FALSE(MqttOptions::isSiteName(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(MqttOptions::isSiteName(QString(65, u'a')));
}

// The command line first, the environment for what it leaves out; a value that cannot be
// used ends the start with 2, a file that cannot be read with 1.
class ReadingOptions : public ::testing::Test {
protected:
    MqttOptions::Read read(MqttOptions::Given given = {})
    {
        return MqttOptions::read(given, environment, QStringLiteral("officebox.lan"));
    }
    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    QProcessEnvironment environment;
    TempDir dir;
};

TEST_F(ReadingOptions, NothingGivenIsOff)
{
    const MqttOptions::Read r = read();
    EXPECT_FALSE(r.options);
    EXPECT_TRUE(r.error.isEmpty());
}

TEST_F(ReadingOptions, TheEnvironmentFillsInAndTheCommandLineWins)
{
    environment.insert(QStringLiteral("DAVERUR_MQTT_URL"), QStringLiteral("mqtt://from-environment"));
    environment.insert(QStringLiteral("DAVERUR_MQTT_USER"), QStringLiteral("office"));
    environment.insert(QStringLiteral("DAVERUR_MQTT_PASSWORD"), QStringLiteral("from environment"));
    MqttOptions::Read r = read();
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->host, QStringLiteral("from-environment"));
    EXPECT_EQ(r.options->site, QStringLiteral("officebox"));
    EXPECT_EQ(r.options->user, QStringLiteral("office"));
    EXPECT_EQ(r.options->password, QStringLiteral("from environment"));
    EXPECT_TRUE(r.options->passwordInTheClear()) << "mqtt:// to another host";

    // A password file's first line, without its line end, takes the place of the variable.
    const QString file = writeFile(QStringLiteral("password"), "s3cr:et pass\r\n\n");
    r = read({QStringLiteral("mqtts://from-command-line:9999"), QStringLiteral("north"), file, {}});
    ASSERT_TRUE(r.options) << r.error.toStdString();
    EXPECT_EQ(r.options->brokerText(), QStringLiteral("mqtts://from-command-line:9999"));
    EXPECT_EQ(r.options->site, QStringLiteral("north"));
    EXPECT_EQ(r.options->password, QStringLiteral("s3cr:et pass"));
    EXPECT_FALSE(r.options->passwordInTheClear()) << "mqtts://";
    r.options->tls = false;
    r.options->host = QStringLiteral("127.0.0.1");
    EXPECT_FALSE(r.options->passwordInTheClear()) << "this machine";
}

struct RefusedCase {
    const char *name;
    MqttOptions::Given given;
    const char *variable; // set to `value` in the environment
    const char *value;
    int status;
    const char *error;
};

class RefusedOptions : public ReadingOptions, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOptions, EndTheStartWithTheirStatus)
{
    if (GetParam().variable)
        environment.insert(QString::fromLatin1(GetParam().variable), QString::fromLatin1(GetParam().value));
    MqttOptions::Given given = GetParam().given;
    if (given.passwordFile == QLatin1String("EMPTY"))
        given.passwordFile = writeFile(QStringLiteral("empty"), "\n");
    const MqttOptions::Read r = read(given);
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.exitStatus, GetParam().status);
    EXPECT_TRUE(r.error.contains(QString::fromLatin1(GetParam().error))) << r.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptions,
    ::testing::Values(
        RefusedCase{"BadScheme", {"mqtp://broker"}, nullptr, nullptr, 2, "--mqtt mqtp://broker: unknown scheme"},
        RefusedCase{"BadSchemeInEnvironment", {}, "DAVERUR_MQTT_URL", "ws://broker", 2, "DAVERUR_MQTT_URL ws://broker"},
        RefusedCase{"BadPort", {"mqtt://broker:70000"}, nullptr, nullptr, 2, "--mqtt mqtt://broker:70000"},
        RefusedCase{"BadSite", {"mqtt://broker", "north/east"}, nullptr, nullptr, 2, "--mqtt-site 'north/east'"},
        RefusedCase{"SiteWithoutBroker", {{}, "north"}, nullptr, nullptr, 2, "need a broker"},
        RefusedCase{"CaFileWithoutTls", {"mqtt://broker", {}, {}, "/etc/ssl/certs/ca-certificates.crt"}, nullptr,
                    nullptr, 2, "--mqtt-ca-file needs an mqtts:// broker URL"},
        RefusedCase{"PasswordWithoutUser", {"mqtt://broker"}, "DAVERUR_MQTT_PASSWORD", "secret", 2,
                    "a password needs a user: set DAVERUR_MQTT_USER"},
        RefusedCase{"MissingPasswordFile", {"mqtt://broker", {}, "/nonexistent/password"}, nullptr, nullptr, 1,
                    "--mqtt-password-file: cannot read /nonexistent/password"},
        RefusedCase{"EmptyPasswordFile", {"mqtt://broker", {}, "EMPTY"}, nullptr, nullptr, 1,
                    "holds no password on its first line"},
        RefusedCase{"MissingPasswordFileInEnvironment", {"mqtt://broker"}, "DAVERUR_MQTT_PASSWORD_FILE",
                    "/nonexistent/password", 1, "DAVERUR_MQTT_PASSWORD_FILE: cannot read /nonexistent/password"},
        RefusedCase{"MissingCaFile", {"mqtts://broker", {}, {}, "/nonexistent/ca.pem"}, nullptr, nullptr, 1,
                    "cannot read the CA file /nonexistent/ca.pem"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
