// Starting and letting go of child processes: a program that cannot run is refused before
// or at its exec without costing a descriptor (Qt 6.4 loses one per failed start), a
// program that can run gets its arguments, environment and standard input as set, and a
// process let go while it is still starting goes away also when its start fails.

#include "ChildProcess.h"
#include "TestSupport.h"
#include "util/ProcessCounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using corvane::test::openDescriptors;
using corvane::test::waitUntil;
using corvane::test::writeFile;

namespace {

// Runs what deleteLater left for the event loop.
void deletePending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
    }
    QString file(const char *name, const QByteArray &text, QFile::Permissions permissions)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        EXPECT_TRUE(writeFile(path, text));
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return path;
    }
    // Runs program to its end and returns its standard output.
    QByteArray output(const QString &program, const QStringList &arguments, const QString &procfsRoot = {})
    {
        QProcess *process = ChildProcess::newSampler(&m_owner, program, arguments, procfsRoot);
        QString error;
        if (!ChildProcess::start(process, &error)) {
            ADD_FAILURE() << program.toStdString() << ": " << error.toStdString();
            return {};
        }
        EXPECT_TRUE(process->waitForFinished(10000)) << program.toStdString() << " did not end";
        EXPECT_EQ(process->exitCode(), 0);
        const QByteArray out = process->readAllStandardOutput();
        delete process;
        return out;
    }

    QTemporaryDir m_dir;
    QObject m_owner;
};

TEST_F(ChildProcessTest, UnrunnableProgramsAreRefusedWithTheirReasonAndCostNoDescriptor)
{
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    struct Case {
        const char *what;
        QString program;
        const char *said;
    };
    const Case cases[] = {
        {"missing", m_dir.filePath(QStringLiteral("no-such-program")), "No such file"},
        {"bare name not in the search path", QStringLiteral("corvane-no-such-program"), "search path"},
        {"a folder", m_dir.filePath(QStringLiteral("folder")), "not a regular file"},
        {"without execute permission", file("plain", "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner),
         "may not be executed"},
        // These pass every check on the file; only the exec itself fails.
        {"not a format the kernel runs", file("garbage", "\x7f" "ELF not really", executable), "could not be executed"},
        {"a script without interpreter line", file("no-interpreter-line", "echo hi\n", executable),
         "could not be executed"},
        {"a script whose interpreter is missing", file("lost-interpreter", "#!/no/such/sh\necho hi\n", executable),
         "interpreter"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        deletePending();
        const int before = openDescriptors();
        for (int i = 0; i < 100; ++i) {
            QProcess *process = ChildProcess::newSampler(&m_owner, c.program, {QStringLiteral("-x")}, {});
            QString error;
            ASSERT_FALSE(ChildProcess::start(process, &error));
            if (i == 0) {
                EXPECT_TRUE(error.contains(QLatin1String(c.said))) << error.toStdString();
                EXPECT_TRUE(error.contains(c.program)) << error.toStdString();
            }
        }
        // Each refused process goes, and with it whatever it held.
        EXPECT_TRUE(waitUntil(
            [&] {
                deletePending();
                return m_owner.findChildren<QProcess *>().isEmpty() && openDescriptors() <= before;
            },
            10000))
            << "descriptors before: " << before << ", after 100 refused starts: " << openDescriptors();
    }
}

TEST_F(ChildProcessTest, ArgumentsEnvironmentAndInputReachTheProgramAsSet)
{
    // Each argument arrives whole, as given: no shell splits or expands it.
    EXPECT_EQ(output(QStringLiteral("printf"), {QStringLiteral("[%s]\\n"), QStringLiteral("two words"), QString(),
                                                QStringLiteral("$HOME \"*\""), QString::fromUtf8("d\xc3\xa9j\xc3\xa0")}),
              QByteArray("[two words]\n[]\n[$HOME \"*\"]\n[d\xc3\xa9j\xc3\xa0]\n"));
    // The /proc root is passed on; the rest of the environment is this process's.
    qputenv("CORVANE_CHILD_TEST", "inherited");
    EXPECT_EQ(output(QStringLiteral("printenv"), {QStringLiteral("CORVANE_PROCFS"), QStringLiteral("CORVANE_CHILD_TEST")},
                     QStringLiteral("/some/root")),
              QByteArray("/some/root\ninherited\n"));
    qunsetenv("CORVANE_CHILD_TEST");
    // Standard input is empty: a program that reads it ends at once.
    EXPECT_EQ(output(QStringLiteral("cat"), {}), QByteArray());
}

TEST_F(ChildProcessTest, RetiredWhileStartingGoesAlsoWhenTheStartFails)
{
    struct Case {
        const char *what;
        QString program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a start that fails", m_dir.filePath(QStringLiteral("no-such-program")), {}},
        {"a start that works", QStringLiteral("sleep"), {QStringLiteral("30")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Started by QProcess itself, whose report of the outcome comes later.
        QPointer<QProcess> process = new QProcess(&m_owner);
        process->setProgram(c.program);
        process->setArguments(c.arguments);
        process->start(QIODevice::ReadOnly);
        ASSERT_EQ(process->state(), QProcess::Starting);
        ChildProcess::retire(process);
        EXPECT_TRUE(waitUntil(
            [&] {
                deletePending();
                return process.isNull();
            },
            10000));
    }
}

} // namespace
