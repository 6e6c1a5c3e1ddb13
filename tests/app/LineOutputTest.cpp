// Standard output of the print modes: a reader that goes away ends it (also between two
// writes), other write errors are told apart, and a live reader gets every line.

#include "LineOutput.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using corvane::test::ensureApplication;
using corvane::test::waitUntil;

namespace {

// A pipe whose write end is a stdio stream, as standard output is for a bar.
struct Pipe {
    Pipe()
    {
        EXPECT_EQ(::pipe(fds), 0);
        out = ::fdopen(fds[1], "w");
    }
    ~Pipe()
    {
        closeReader();
        if (out)
            std::fclose(out);
    }
    void closeReader()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    QByteArray readSome()
    {
        char buffer[256];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    int fds[2] = {-1, -1};
    std::FILE *out = nullptr;
};

// What the output said, counted.
struct Heard {
    explicit Heard(LineOutput &output)
    {
        QObject::connect(&output, &LineOutput::readerGone, [this] { ++gone; });
        QObject::connect(&output, &LineOutput::failed, [this](const QString &error) { failures << error; });
    }
    int gone = 0;
    QStringList failures;
};

class LineOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // As the print modes do; without it the first write to a closed pipe ends the suite.
        LineOutput::catchBrokenPipe();
    }
};

TEST_F(LineOutputTest, LinesReachALiveReader)
{
    Pipe pipe;
    LineOutput output(pipe.out);
    const Heard heard(output);
    EXPECT_TRUE(output.write("75.0%\n"));
    EXPECT_EQ(pipe.readSome(), QByteArray("75.0%\n")) << "each line leaves at once";
    QCoreApplication::processEvents();
    EXPECT_TRUE(output.write("80.0%\n"));
    EXPECT_EQ(pipe.readSome(), QByteArray("80.0%\n"));
    EXPECT_TRUE(output.isOpen());
    EXPECT_EQ(heard.gone, 0);
}

TEST_F(LineOutputTest, ReaderThatClosedItsEndEndsTheOutput)
{
    // Found by the next write, before the event loop could tell.
    {
        Pipe pipe;
        LineOutput output(pipe.out);
        const Heard heard(output);
        pipe.closeReader();
        EXPECT_FALSE(output.write("75.0%\n"));
        EXPECT_FALSE(output.isOpen());
        EXPECT_FALSE(output.write("80.0%\n")) << "nothing is tried after the end";
        EXPECT_EQ(heard.gone, 1);
        EXPECT_TRUE(heard.failures.isEmpty());
    }
    // Found between writes: the loop hears of it while no line is due.
    {
        Pipe pipe;
        LineOutput output(pipe.out);
        const Heard heard(output);
        EXPECT_TRUE(output.write("75.0%\n"));
        pipe.closeReader();
        EXPECT_TRUE(waitUntil([&] { return heard.gone > 0; }, 20000));
        EXPECT_FALSE(output.isOpen());
        EXPECT_EQ(heard.gone, 1);
    }
}

TEST_F(LineOutputTest, OtherWriteErrorsAreFailuresWithTheirReason)
{
    std::FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        LineOutput output(full);
        const Heard heard(output);
        EXPECT_FALSE(output.write("75.0%\n"));
        EXPECT_EQ(heard.failures, QStringList{QString::fromLocal8Bit(std::strerror(ENOSPC))});
        EXPECT_EQ(heard.gone, 0);
        // A device always polls ready: it is not watched, so the loop stays quiet.
        QCoreApplication::processEvents();
        EXPECT_EQ(heard.gone, 0);
    }
    std::fclose(full);
}

} // namespace
