/*
 * Runs the built program headless against real loopback traffic and checks the network part of its
 * JSON lines. LoopbackPair makes connections whose byte counts are known, and HeadlessCorvane
 * starts the program with its own settings and hands out one snapshot at a time. The tests look up
 * a process by the key "name.pid". The first follows this process through a closed connection and
 * a second transfer; the second checks a forked child whose name begins with "tcp".
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using corvane::test::binPath;

namespace {

// A connected pair of loopback sockets held by this process.
struct LoopbackPair {
    // -1 marks a socket that was not opened, and the destructor skips it.
    int listener = -1, client = -1, server = -1;
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the kernel picks a free one. getsockname
        // then writes that port back into addr, where connect finds it.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        // One thread can do both ends, because the kernel completes the connection in the
        // listener's queue before accept takes it.
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        server = ::accept(listener, nullptr, nullptr);
    }
    ~LoopbackPair()
    {
        for (int fd : {listener, client, server})
            if (fd >= 0)
                ::close(fd);
    }
    // The server end as the sampler prints it.
    QString serverAddress() const
    {
        sockaddr_in local{}, remote{};
        socklen_t len = sizeof local;
        ::getsockname(server, reinterpret_cast<sockaddr *>(&local), &len);
        // getsockname stored its result length in len, so it is set again before the next call.
        len = sizeof remote;
        ::getpeername(server, reinterpret_cast<sockaddr *>(&remote), &len);
        // The server's own port comes first and the client's second; the client end of the same
        // connection would have them the other way round.
        return QStringLiteral("127.0.0.1:%1<->127.0.0.1:%2").arg(ntohs(local.sin_port)).arg(ntohs(remote.sin_port));
    }
    // Moves n bytes from the client to the server and reads them there.
    bool move(size_t n)
    {
        std::vector<char> buffer(n, 'x');
        size_t sent = 0, received = 0;
        // Whatever has arrived is read between sends. Without that, a large n could fill the
        // socket buffers and block send for good, since no other thread reads.
        while (sent < n) {
            const ssize_t w = ::send(client, buffer.data() + sent, n - sent, 0);
            if (w <= 0)
                return false;
            sent += size_t(w);
            while (received < sent) {
                const ssize_t r = ::recv(server, buffer.data(), n, MSG_DONTWAIT);
                // Here a result of -1 usually just means that nothing has arrived yet, so it ends
                // the draining and not the transfer.
                if (r <= 0)
                    break;
                received += size_t(r);
            }
        }
        // All bytes are sent by now, so blocking reads can fetch the remainder.
        while (received < n) {
            const ssize_t r = ::recv(server, buffer.data(), n, 0);
            if (r <= 0)
                return false;
            received += size_t(r);
        }
        return true;
    }
};

// corvane --headless with the bundled network sampler and a settings file of its own.
class HeadlessCorvane {
public:
    // The settings are written to a private folder, and XDG_CONFIG_HOME points the program there,
    // so neither the user's own settings nor their values affect the test.
    explicit HeadlessCorvane(int samples)
    {
        QDir().mkpath(m_home.filePath(QStringLiteral("Corvane")));
        QFile settings(m_home.filePath(QStringLiteral("Corvane/Corvane.conf")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[General]\nrefreshSec=1\nnetworkMax=5\nlistMax=3\n");
        // Closing flushes the buffered text, which must be on disk before the program starts.
        settings.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_corvane.setProcessEnvironment(env);
        m_corvane.setProcessChannelMode(QProcess::SeparateChannels);
        m_corvane.start(binPath(QStringLiteral("corvane")),
                        {QStringLiteral("--headless"), QStringLiteral("--samples"), QString::number(samples)});
    }
    ~HeadlessCorvane()
    {
        // The program can still be running when a test has seen enough. Waiting after the kill
        // reaps it before the members, among them its settings folder, are destroyed.
        m_corvane.kill();
        m_corvane.waitForFinished();
    }
    bool started() { return m_corvane.waitForStarted(); }
    // The next snapshot's network result; false once corvane has ended or gone silent.
    bool next(QJsonObject &nettop)
    {
        // The limit holds for one call, not for the whole run.
        const QDeadlineTimer silence(60000);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) < 0) {
            // An ended program counts as finished only when its output has been read too, so lines
            // written just before it exits are still delivered. A last line without a line break
            // is not.
            if ((m_corvane.state() == QProcess::NotRunning && !m_corvane.bytesAvailable()) || silence.hasExpired())
                return false;
            m_corvane.waitForReadyRead(3000);
            m_pending += m_corvane.readAllStandardOutput();
        }
        // One read may bring several lines or part of one; what follows the first line break stays
        // in m_pending for the next call.
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // A line that does not parse, or whose nettop is null, gives an empty object and still
        // returns true, so callers have to skip snapshots without their entry.
        nettop = QJsonDocument::fromJson(line).object().value(QStringLiteral("nettop")).toObject();
        return true;
    }

private:
    // Declared before the process, and therefore removed after it.
    QTemporaryDir m_home;
    QProcess m_corvane;
    QByteArray m_pending;
};

qint64 connectionBytesIn(const QJsonObject &entry, const QString &address)
{
    // The result is -1 when no connection has this address, which keeps "not found" apart from a
    // connection that has received 0 bytes.
    for (const QJsonValue &connection : entry.value(QStringLiteral("subprocess")).toArray())
        if (connection.toObject().value(QStringLiteral("address")).toString() == address)
            return connection.toObject().value(QStringLiteral("bytes_in")).toInteger();
    return -1;
}

TEST(HeadlessNettop, LoopbackTransferShowsUnderThisProcessWithDeltas)
{
    corvane::test::ensureApplication();
    // Both ends of both connections belong to this process, so its totals start at 100000 + 300000
    // = 400000 bytes or more in each direction.
    LoopbackPair pair;
    auto closing = std::make_unique<LoopbackPair>();
    ASSERT_GE(pair.server, 0);
    ASSERT_GE(closing->server, 0);
    ASSERT_TRUE(pair.move(100000));
    ASSERT_TRUE(closing->move(300000));

    HeadlessCorvane corvane(12);
    ASSERT_TRUE(corvane.started());

    // The kernel truncates process names to 15 bytes.
    const QString key = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15) + u'.'
                        + QString::number(QCoreApplication::applicationPid());
    const QString server = pair.serverAddress();
    QList<QJsonObject> seen;
    bool movedMore = false;
    bool deltaSeen = false;
    QJsonObject nettop;
    // The loop ends when the change has been seen or when the program has printed its 12 snapshots
    // and exited.
    while (!deltaSeen && corvane.next(nettop)) {
        const QJsonObject entry = nettop.value(key).toObject();
        if (entry.isEmpty())
            continue;
        seen.append(entry);
        EXPECT_GE(entry.value(QStringLiteral("bytes_in_delta")).toDouble(), 0.0);
        EXPECT_GE(entry.value(QStringLiteral("bytes_out_delta")).toDouble(), 0.0);
        // The first snapshot with an entry is the baseline. Only then does the traffic change, so
        // that the later delta has a known starting point. Six connections are expected: a
        // listener, a client and a server for each pair.
        if (!movedMore) {
            EXPECT_GE(entry.value(QStringLiteral("bytes_in")).toInteger(), 400000);
            EXPECT_GE(entry.value(QStringLiteral("bytes_out")).toInteger(), 400000);
            EXPECT_GE(entry.value(QStringLiteral("subprocess")).toArray().size(), 6) << "listeners and both ends";
            // Closing a connection takes its bytes out of the process's totals; the change
            // reported is still what moved on the connections that stay.
            closing.reset();
            // The server end now goes from 100000 to 150000 bytes, the mark the other branch waits
            // for. Meanwhile the closed pair takes 300000 from the process total, so subtracting
            // one total from the other would give 150000 - 400000, not the 50000 expected.
            ASSERT_TRUE(pair.move(50000));
            movedMore = true;
        } else if (connectionBytesIn(entry, server) >= 150000) {
            // The run that first sees the new bytes reports them as its change.
            EXPECT_NEAR(entry.value(QStringLiteral("bytes_in_delta")).toDouble(), 50000.0, 2.0);
            deltaSeen = true;
        }
    }
    ASSERT_FALSE(seen.isEmpty()) << "no entry " << key.toStdString() << " in the network results";
    EXPECT_TRUE(deltaSeen);
}

TEST(HeadlessNettop, AProcessNamedTcpSomethingKeepsItsOwnEntry)
{
    corvane::test::ensureApplication();
    // A child named tcpserver holds a loopback connection that has carried bytes, until the
    // gate is closed. Only system calls after the fork.
    int gate[2], ready[2];
    // The child writes one byte to ready once it has finished its transfer, then blocks reading
    // gate, which keeps its sockets open until this process closes the write end.
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child first closes its own copy of the gate's write end. If it stayed open, the read
    // below would never see the end of the pipe. It leaves through _exit, so the test program's
    // exit handlers do not run a second time.
    if (child == 0) {
        ::prctl(PR_SET_NAME, "tcpserver");
        ::close(gate[1]);
        static char buffer[4096];
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const int server = ::accept(listener, nullptr, nullptr);
        ssize_t received = 0;
        if (::send(client, buffer, sizeof buffer, 0) == ssize_t(sizeof buffer))
            while (received < ssize_t(sizeof buffer)) {
                const ssize_t r = ::recv(server, buffer, sizeof buffer, 0);
                if (r <= 0)
                    break;
                received += r;
            }
        (void)!::write(ready[1], "x", 1);
        (void)!::read(gate[0], buffer, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    ::close(ready[1]);
    char ok = 0;
    // This process has closed its copy of ready's write end, so a child that dies early makes read
    // return 0 instead of blocking forever.
    const bool childReady = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);

    bool found = false;
    if (childReady) {
        HeadlessCorvane corvane(6);
        ASSERT_TRUE(corvane.started());
        // The key uses the name set with prctl, not that of the test program the child was forked
        // from.
        const QString key = QStringLiteral("tcpserver.%1").arg(child);
        QJsonObject nettop;
        while (!found && corvane.next(nettop)) {
            const QJsonObject entry = nettop.value(key).toObject();
            if (entry.isEmpty())
                continue;
            found = true;
            EXPECT_GE(entry.value(QStringLiteral("bytes_in")).toInteger(), 4096);
            EXPECT_GE(entry.value(QStringLiteral("subprocess")).toArray().size(), 3) << "listener and both ends";
        }
    }
    ::close(gate[1]);
    ::waitpid(child, nullptr, 0);
    // Checked only after the gate is closed and the child reaped, so a failure here leaves no
    // process behind.
    ASSERT_TRUE(childReady);
    EXPECT_TRUE(found) << "tcpserver." << child << " is not in the network results";
}

} // namespace
