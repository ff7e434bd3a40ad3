#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// What the programs emit, checked against the published schemas (docs/api) by a real
// validator: Debian's python3-jsonschema, run by tests/support/schema_check.py.
//
//   EXPECT_EQ(schemaFailures("call.schema.json", payload), QString());
//
// `schema` is a file of docs/api, optionally with a JSON pointer ("events.schema.json#/
// $defs/call"); `documents` is one JSON document, or with `perLine` one per line. The
// answer is empty when every document is valid, else the validator's words.
inline QString schemaFailures(const QString &schema, const QByteArray &documents, bool perLine = false)
{
    QProcess validator;
    QStringList arguments{QStringLiteral(DAVERUR_SCHEMA_CHECK),
                          QStringLiteral(DAVERUR_SCHEMA_DIR) + u'/' + schema};
    if (perLine)
        arguments << QStringLiteral("--lines");
    // Debian's Python with Debian's jsonschema, whatever python3 comes first in PATH.
    validator.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!validator.waitForStarted(30000))
        return QStringLiteral("the validator did not start: ") + validator.errorString();
    validator.write(documents);
    validator.closeWriteChannel();
    if (!validator.waitForFinished(120000)) {
        validator.kill();
        validator.waitForFinished();
        return QStringLiteral("the validator did not end");
    }
    const QString out = QString::fromUtf8(validator.readAllStandardOutput() + validator.readAllStandardError());
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return out.isEmpty() ? QStringLiteral("the validator failed") : out;
    return {};
}
