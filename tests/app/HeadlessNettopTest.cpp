#include "TestSupport.h"

#include <QCoreApplication>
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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using corvane::test::binPath;

namespace {

// A connected pair of loopback sockets held by this process.
struct LoopbackPair {
    int listener = -1, client = -1, server = -1;
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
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
    // Moves n bytes from the client to the server and reads them there.
    bool move(size_t n)
    {
        std::vector<char> buffer(n, 'x');
        size_t sent = 0, received = 0;
        while (sent < n) {
            const ssize_t w = ::send(client, buffer.data() + sent, n - sent, 0);
            if (w <= 0)
                return false;
            sent += size_t(w);
            while (received < sent) {
                const ssize_t r = ::recv(server, buffer.data(), n, MSG_DONTWAIT);
                if (r <= 0)
                    break;
                received += size_t(r);
            }
        }
        while (received < n) {
            const ssize_t r = ::recv(server, buffer.data(), n, 0);
            if (r <= 0)
                return false;
            received += size_t(r);
        }
        return true;
    }
};

TEST(HeadlessNettop, LoopbackTransferShowsUnderThisProcessWithDeltas)
{
    corvane::test::ensureApplication();
    LoopbackPair pair;
    ASSERT_GE(pair.server, 0);
    ASSERT_TRUE(pair.move(100000));

    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("Corvane")));
    QFile settings(home.filePath(QStringLiteral("Corvane/Corvane.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nrefreshSec=1\nnetworkMax=5\nlistMax=3\n");
    settings.close();

    QProcess corvane;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    corvane.setProcessEnvironment(env);
    corvane.setProcessChannelMode(QProcess::SeparateChannels);
    corvane.start(binPath(QStringLiteral("corvane")), {QStringLiteral("--headless"), QStringLiteral("--samples"), QStringLiteral("12")});
    ASSERT_TRUE(corvane.waitForStarted());

    // The kernel truncates process names to 15 bytes.
    const QString key = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15) + u'.'
                        + QString::number(QCoreApplication::applicationPid());
    QList<QJsonObject> seen;
    bool movedMore = false;
    qint64 inBefore = 0;
    bool deltaSeen = false;
    QByteArray pending;
    while (!deltaSeen && corvane.state() != QProcess::NotRunning) {
        corvane.waitForReadyRead(3000);
        pending += corvane.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QJsonObject nettop = QJsonDocument::fromJson(line).object().value(QStringLiteral("nettop")).toObject();
            const QJsonObject entry = nettop.value(key).toObject();
            if (entry.isEmpty())
                continue;
            seen.append(entry);
            const qint64 in = entry.value(QStringLiteral("bytes_in")).toInteger();
            if (!movedMore) {
                EXPECT_GE(in, 100000);
                EXPECT_GE(entry.value(QStringLiteral("bytes_out")).toInteger(), 100000);
                EXPECT_GE(entry.value(QStringLiteral("subprocess")).toArray().size(), 3) << "listener and both ends";
                inBefore = in;
                ASSERT_TRUE(pair.move(50000));
                movedMore = true;
            } else if (in >= inBefore + 50000) {
                // The run that first sees the new bytes reports them as its change.
                EXPECT_NEAR(entry.value(QStringLiteral("bytes_in_delta")).toDouble(), 50000.0, 2.0);
                deltaSeen = true;
            }
        }
    }
    corvane.kill();
    corvane.waitForFinished();
    ASSERT_FALSE(seen.isEmpty()) << "no entry " << key.toStdString() << " in the network results";
    EXPECT_TRUE(deltaSeen);
}

} // namespace
