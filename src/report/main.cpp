#include "FileAccess.h"
#include "ReportProgram.h"
#include "StandardDescriptors.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!makeStandardDescriptorsValid())
        return 1;
    QCoreApplication app(argc, argv);
    // By descriptor and unbuffered: every write says at once whether it reached the file,
    // so a full disk or /dev/full is an error, not a lost flush at exit. The report makes
    // large blocks itself.
    QFile out;
    QFile err;
    QFile in;
    if (!out.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !err.open(fileno(stderr), QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    const bool haveInput = in.open(fileno(stdin), QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The arguments by their bytes: a file name that is not UTF-8 stays the file named.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << fileNameOfBytes(QByteArray(argv[i]));
    return runReport(arguments, out, err, haveInput ? &in : nullptr);
}
