#include "CaptureFiles.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

namespace {

class CaptureFileCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"05-01-27.log", "15-12-26.log", "31-12-99.log", "01-01-00.log", "notes.txt",
                                 "15-12-26.log.bak", "calls.cap", "1-1-26.log"})
            writeFile(logs(name), "x");
        QDir().mkpath(logs("16-12-26.log")); // a directory with a daily name is not a file
    }

    QString logs(const QString &name = QString()) const
    {
        return name.isEmpty() ? dir.file(QStringLiteral("logs")) : dir.file(QStringLiteral("logs/") + name);
    }

    TempDir dir;
};

TEST_F(CaptureFileCollection, ADirectoryGivesItsDailyFilesOldestFirstThenItsCapFiles)
{
    const CaptureFiles got = collectCaptureFiles({logs()});
    EXPECT_EQ(got.files, (QStringList{logs("31-12-99.log"), logs("01-01-00.log"), logs("15-12-26.log"),
                                       logs("05-01-27.log"), logs("calls.cap")}));
    EXPECT_TRUE(got.problems.isEmpty());
}

TEST_F(CaptureFileCollection, AFileByNameMayHaveAnyName)
{
    const CaptureFiles got = collectCaptureFiles({logs("calls.cap"), logs("notes.txt")});
    EXPECT_EQ(got.files, (QStringList{logs("calls.cap"), logs("notes.txt")}));
}

TEST_F(CaptureFileCollection, AFileReachedTwiceIsReadOnce)
{
    ASSERT_TRUE(QFile::link(logs("15-12-26.log"), dir.file(QStringLiteral("today.log"))));
    const QString viaDot = dir.path() + QStringLiteral("/./logs/../logs/15-12-26.log");
    const CaptureFiles got = collectCaptureFiles(
        {logs("15-12-26.log"), logs(), viaDot, logs("15-12-26.log"), dir.file(QStringLiteral("today.log")),
         logs() + u'/'});
    EXPECT_EQ(got.files, (QStringList{logs("15-12-26.log"), logs("31-12-99.log"), logs("01-01-00.log"),
                                       logs("05-01-27.log"), logs("calls.cap")}));
}

TEST_F(CaptureFileCollection, SaysWhatItCannotUse)
{
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    const CaptureFiles got =
        collectCaptureFiles({dir.file(QStringLiteral("missing.log")), dir.file(QStringLiteral("empty")), logs()});
    EXPECT_EQ(got.files.size(), 5);
    ASSERT_EQ(got.problems.size(), 2);
    EXPECT_TRUE(got.problems[0].contains(QStringLiteral("missing.log"))) << got.problems[0].toStdString();
    EXPECT_TRUE(got.problems[0].contains(QStringLiteral("no such file"))) << got.problems[0].toStdString();
    EXPECT_TRUE(got.problems[1].contains(QStringLiteral("no capture files (dd-mm-yy.log)")))
        << got.problems[1].toStdString();
}

TEST(CaptureFileNames, DailyNamesAreTwoDigitsEach)
{
    EXPECT_TRUE(isDailyCaptureName(QStringLiteral("15-12-26.log")));
    EXPECT_TRUE(isDailyCaptureName(QStringLiteral("15-12-26.LOG")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15-12-2026.log")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15.12.26.log")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("15-12-26.cap")));
    EXPECT_FALSE(isDailyCaptureName(QStringLiteral("a15-12-26.log")));
}

} // namespace
