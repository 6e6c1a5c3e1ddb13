/*
 * Feeds raw bytes to a framer that hands back a sample only once the next one begins; flush gives
 * up the last one, which nothing follows. The tests compare whole byte strings, so a lost or
 * doubled byte shows.
 */
#include "SampleFramer.h"

#include <gtest/gtest.h>

namespace {

const QByteArray A = "Processes: 1 total\nCPU usage: 1% user\n\nPID COMMAND %CPU\n1 a 1.0\n";
const QByteArray B = "Processes: 2 total\nCPU usage: 2% user\n\nPID COMMAND %CPU\n2 b 2.0\n";

TEST(SampleFramer, TwoSamplesInOneReadAreSeparated)
{
    SampleFramer framer;
    const QList<QByteArray> done = framer.append(A + B);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0], A);
    EXPECT_EQ(framer.flush(), B);
    EXPECT_FALSE(framer.hasPending());
}

TEST(SampleFramer, SampleSplitAcrossReadsIsJoined)
{
    // With a piece of 1, a sample's first line is spread over many appends, so it must be
    // recognised across reads.
    for (int piece : {1, 2, 7, 11, 64}) {
        SampleFramer framer;
        QList<QByteArray> done;
        const QByteArray stream = A + B + A;
        for (qsizetype at = 0; at < stream.size(); at += piece)
            done += framer.append(stream.mid(at, piece));
        done += framer.flush();
        ASSERT_EQ(done.size(), 3) << "piece " << piece;
        EXPECT_EQ(done[0], A);
        EXPECT_EQ(done[1], B);
        EXPECT_EQ(done[2], A);
    }
}

TEST(SampleFramer, MarkerInsideALineDoesNotStartASample)
{
    SampleFramer framer;
    const QByteArray sample = "Processes: 1 total\n\nPID COMMAND %CPU\n5 Processes: 0.5\n";
    EXPECT_TRUE(framer.append(sample).isEmpty());
    EXPECT_EQ(framer.flush(), sample);
}

TEST(SampleFramer, ClearForgetsPendingOutput)
{
    SampleFramer framer;
    // These ten bytes stay pending. If clear kept them, done[0] would begin with them and differ
    // from B.
    framer.append(A.left(10));
    framer.clear();
    const QList<QByteArray> done = framer.append(B + A);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0], B);
}

} // namespace
