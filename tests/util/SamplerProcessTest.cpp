// The sampler child's lifetime as the monitors rely on it: a child that ignores SIGTERM is
// still killed and reaped, whether it is let go or goes with its helper, and nothing it
// writes after being let go reaches anyone; a sampler that cannot be started is said once
// while it keeps failing, and again only after a start that worked.

#include "SamplerProcess.h"
#include "TestSupport.h"
#include "util/ProcessCounts.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using corvane::test::waitUntil;

namespace {

// Processes whose parent is this one, zombies included.
int childrenOfThisProcess()
{
    int count = 0;
    for (const int n : corvane::test::childrenByState())
        count += n;
    return count;
}

class SamplerProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvane::test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
    }
    QString script(const char *name, const QByteArray &text)
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        EXPECT_TRUE(corvane::test::writeFile(path, text));
        EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(SamplerProcessTest, ChildIgnoringSigtermIsKilledAndReapedAndHeardFromNoMore)
{
    // Writes without end and ignores SIGTERM (its sleep inherits that).
    const QString stubborn = script("stubborn", "#!/bin/sh\ntrap '' TERM\nwhile :; do echo tick; sleep 0.05; done\n");
    ASSERT_EQ(childrenOfThisProcess(), 0);
    for (const bool destroyHelper : {false, true}) {
        SCOPED_TRACE(destroyHelper ? "gone with its helper" : "let go");
        auto sampler = std::make_unique<SamplerProcess>(QStringLiteral("test sampler"));
        int outputs = 0;
        bool ended = false;
        QObject::connect(sampler.get(), &SamplerProcess::output, [&] { ++outputs; });
        QObject::connect(sampler.get(), &SamplerProcess::finished, [&] { ended = true; });
        ASSERT_TRUE(sampler->start(stubborn, {}, {}));
        const quint64 run = sampler->runId();
        ASSERT_TRUE(waitUntil([&] { return outputs > 0; }, 10000));

        if (destroyHelper) {
            sampler.reset();
            // The helper waits for its children as it goes: none is left, not even unreaped.
            EXPECT_EQ(childrenOfThisProcess(), 0);
            continue;
        }
        sampler->stop();
        EXPECT_FALSE(sampler->isRunning());
        EXPECT_EQ(sampler->processId(), 0);
        const int heard = outputs;
        // SIGKILL comes after KillAfterMs; the child is reaped once it has gone.
        EXPECT_TRUE(waitUntil([] { return childrenOfThisProcess() == 0; }, 10000));
        EXPECT_EQ(outputs, heard) << "what it wrote after being let go";
        EXPECT_FALSE(ended) << "no end is reported for a child let go";
        EXPECT_EQ(sampler->runId(), run);
    }
}

TEST_F(SamplerProcessTest, FailedStartIsSaidOnceUntilAStartWorks)
{
    QStringList said;
    SamplerProcess sampler(QStringLiteral("test sampler"), nullptr, [&](const QString &line) { said.append(line); });
    sampler.setBackOff(500, 8000);
    const QString missing = m_dir.filePath(QStringLiteral("no-such-sampler"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(sampler.start(missing, {}, {}));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("corvane: the test sampler cannot be started (")));
    EXPECT_TRUE(said[0].contains(missing)) << said[0].toStdString();
    EXPECT_TRUE(said[0].endsWith(QStringLiteral("up to 8 s"))) << said[0].toStdString();
    EXPECT_EQ(sampler.runId(), 3u);

    bool ended = false;
    QObject::connect(&sampler, &SamplerProcess::finished, [&] { ended = true; });
    ASSERT_TRUE(sampler.start(QStringLiteral("true"), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));
    EXPECT_FALSE(sampler.isRunning());
    EXPECT_FALSE(sampler.start(missing, {}, {}));
    EXPECT_EQ(said.size(), 2) << "failing again after a run is news";
}

} // namespace
