/*
 * Checks how a continuous stream of output is cut into samples, each beginning with a marker at
 * the start of a line. append() takes reads of any length and returns the samples completed by
 * them; the last one stays pending, since its end shows only when the next marker arrives or
 * flush() is called. The tests also cover text that belongs to no sample, samples above the size
 * limit, and clear().
 */
#include "SampleFramer.h"

#include <gtest/gtest.h>

namespace {

const QByteArray A = "Processes: 1 total\nCPU usage: 1% user\n\nPID COMMAND %CPU\n1 a 1.0\n";
const QByteArray B = "Processes: 2 total\nCPU usage: 2% user\n\nPID COMMAND %CPU\n2 b 2.0\n";

// A is complete as soon as B's marker is seen, while B has to be flushed.
TEST(SampleFramer, TwoSamplesInOneReadAreSeparated)
{
    SampleFramer framer;
    const QList<QByteArray> done = framer.append(A + B);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0], A);
    EXPECT_EQ(framer.flush(), B);
    EXPECT_FALSE(framer.hasPending());
}

// The network sampler's listings begin with their CSV header instead; a connection line
// that holds the marker's text further on starts nothing.
const QByteArray L1 = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n"
                      "10:00:00.000001,a.1,,,1,2,0,\n10:00:00.000001,tcp4 1.2.3.4:5<->6.7.8.9:10,eth0,Established,1,2,0,\n";
// The data line holds "time," after its first comma, where it must not be taken for a header.
const QByteArray L2 = "time,name,interface,state,bytes_in,bytes_out,retransmits,rtt_avg\n"
                      "10:00:01.000001,time,.2,,,3,4,0,\n";

// Runs both markers through the same stream of three samples; the third is completed by flush().
TEST(SampleFramer, SampleSplitAcrossReadsIsJoined)
{
    struct Case {
        const char *marker;
        QByteArray first, second;
    };
    const Case cases[] = {{SampleFramer::TopMarker, A, B}, {"time,", L1, L2}};
    for (const Case &c : cases) {
        // One byte at a time splits the marker itself at each position. The sample A is 64 bytes
        // long, so with that size the reads end exactly between samples.
        for (int piece : {1, 2, 7, 11, 64}) {
            SampleFramer framer(SampleFramer::DefaultMaxSampleBytes, c.marker);
            QList<QByteArray> done;
            const QByteArray stream = c.first + c.second + c.first;
            for (qsizetype at = 0; at < stream.size(); at += piece)
                done += framer.append(stream.mid(at, piece));
            done += framer.flush();
            ASSERT_EQ(done.size(), 3) << c.marker << " piece " << piece;
            EXPECT_EQ(done[0], c.first);
            EXPECT_EQ(done[1], c.second);
            EXPECT_EQ(done[2], c.first);
        }
    }
}

// The process in the last line is named like the marker, but the text stands after "5 " and not at
// the line start.
TEST(SampleFramer, MarkerInsideALineDoesNotStartASample)
{
    SampleFramer framer;
    const QByteArray sample = "Processes: 1 total\n\nPID COMMAND %CPU\n5 Processes: 0.5\n";
    EXPECT_TRUE(framer.append(sample).isEmpty());
    EXPECT_EQ(framer.flush(), sample);
}

// Text that does not begin at a sample's first line never becomes a sample of its own.
TEST(SampleFramer, FragmentsAreDroppedUpToTheNextMarker)
{
    struct Case {
        const char *what;
        QList<QByteArray> steps; // each appended; an empty one: the stream went quiet, flush
        QList<QByteArray> expected;
    };
    const QByteArray flush;
    // A.left(30) is the first line (19 bytes) and 11 bytes of the second. After the flush, the
    // rest of A has no marker at its start, so it is dropped and output resumes with B.
    const Case cases[] = {
        {"text before the first marker", {"warming up\nstill\n" + A, flush}, {A}},
        {"a first line that only ends in a marker", {"noise Processes: 0 total\n" + A, flush}, {A}},
        {"the rest of a sample cut in two", {A.left(30), flush, A.mid(30) + B, flush}, {A.left(30), B}},
        // After a sample that went quiet without a line end, a marker still starts the next.
        {"a marker right after a cut line", {A.left(30), flush, "Processes: 9\n" + B, flush},
         {A.left(30), "Processes: 9\n", B}},
        {"a marker split across reads after a fragment", {A, flush, "tail\nProc", "esses: 2 total\n", flush},
         {A, "Processes: 2 total\n"}},
        {"only fragments", {"no marker here\n", flush, "nor here", flush}, {}},
    };
    for (const Case &c : cases) {
        SampleFramer framer;
        QList<QByteArray> done;
        for (const QByteArray &step : c.steps) {
            if (step.isEmpty()) {
                // Nothing pending gives an empty array, which is left out so that the expected
                // lists hold real samples alone.
                const QByteArray pending = framer.flush();
                if (!pending.isEmpty())
                    done.append(pending);
            } else {
                done += framer.append(step);
            }
        }
        EXPECT_EQ(done, c.expected) << c.what;
        // Dropping a fragment is not an overflow; the flag is kept for samples that grow too
        // large.
        EXPECT_FALSE(framer.overflowed()) << c.what;
    }
}

// The oversized sample is 4116 bytes against a limit of 1024. It has to vanish as a whole while
// its neighbours stay intact.
TEST(SampleFramer, OversizedSampleIsDroppedAndFramingResumes)
{
    const QByteArray huge = "Processes: 9 total\n" + QByteArray(4096, 'x') + "\n";

    // Arriving in small reads: nothing of it is kept, not even for a flush.
    SampleFramer framer(1024);
    // Returns nothing yet: A is handed out during the loop, when the marker of the oversized
    // sample arrives.
    QList<QByteArray> done = framer.append(A);
    for (qsizetype at = 0; at < huge.size(); at += 100)
        done += framer.append(huge.mid(at, 100));
    EXPECT_TRUE(framer.overflowed());
    EXPECT_FALSE(framer.hasPending());
    EXPECT_TRUE(framer.flush().isEmpty());
    // B's marker ends the dropping, A's marker completes B, and flush() delivers A.
    done += framer.append(B + A);
    done += framer.flush();
    EXPECT_EQ(done, (QList<QByteArray>{A, B, A}));

    // Complete within one read.
    SampleFramer whole(1024);
    done = whole.append(A + huge + B + A);
    done += whole.flush();
    // The flag stays set although later samples were fine; clear() resets it.
    EXPECT_TRUE(whole.overflowed());
    EXPECT_EQ(done, (QList<QByteArray>{A, B, A}));
    whole.clear();
    EXPECT_FALSE(whole.overflowed());
}

TEST(SampleFramer, ClearForgetsPendingOutput)
{
    SampleFramer framer;
    // These 10 bytes are "Processes:". If they stayed, B's marker would no longer stand at a line
    // start, and the first sample would be B with this text before it.
    framer.append(A.left(10));
    framer.clear();
    const QList<QByteArray> done = framer.append(B + A);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0], B);
}

} // namespace
