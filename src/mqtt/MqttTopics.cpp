/*
 * Builds the topic strings of one site: its own start with a base made once in the constructor
 * ("daverur/x/" for site x), the discovery ones carry node().
 */
#include "MqttTopics.h"

#include "ExchangeVocabulary.h"

// m_base reads the member m_site, as the parameter has been moved from; m_site must therefore stay
// declared before m_base.
MqttTopics::MqttTopics(QString site)
    : m_site(std::move(site)), m_base(QString::fromLatin1(Root) + u'/' + m_site + u'/')
{
}

QString MqttTopics::node() const
{
    return QString::fromLatin1(Root) + u'_' + m_site;
}

QString MqttTopics::status() const
{
    return m_base + QStringLiteral("status");
}

QString MqttTopics::line() const
{
    return m_base + QStringLiteral("line");
}

QString MqttTopics::extension(int extension) const
{
    return m_base + QStringLiteral("extension/") + QString::number(extension);
}

QString MqttTopics::call() const
{
    return m_base + QStringLiteral("call");
}

QString MqttTopics::callsToday() const
{
    return m_base + QStringLiteral("calls_today");
}

// call() is not among them, as its messages are not retained.
QStringList MqttTopics::retained() const
{
    QStringList topics{status(), line(), callsToday()};
    for (int i = 0; i < Ordel::ExtensionCount; ++i)
        topics << extension(Ordel::FirstExtension + i);
    return topics;
}

QString MqttTopics::discovery(const QString &component, const QString &object) const
{
    return QString::fromLatin1(DiscoveryPrefix) + u'/' + component + u'/' + node() + u'/' + object
           + QStringLiteral("/config");
}
