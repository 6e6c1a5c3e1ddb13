// corvane-nettop, run as the network monitor runs it: TCP connections of this test
// process over loopback must show up under its own PID with the bytes moved, in lines the
// monitor's parsing rules read correctly; with and without the inode cache, on the real
// /proc and on small process trees made on the spot (socket inodes are only known at run
// time, so those trees cannot be checked-in fixtures).

#include "SampleFramer.h"
#include "TestSupport.h"
#include "sources/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QStringList kEngineArgs = {QStringLiteral("-L1"), QStringLiteral("-m"), QStringLiteral("tcp"),
                                 QStringLiteral("-c")};
constexpr int kBytesOut = 100000; // client to server
constexpr int kBytesIn = 50000;   // server to client

struct NettopRun {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Runs corvane-nettop to its end. runtimeDir, when given, becomes XDG_RUNTIME_DIR (the
// cache's home); otherwise there is no cache.
NettopRun runNettop(const QStringList &args, const QString &runtimeDir = {},
              const QString &procfsEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CORVANE_PROCFS"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtimeDir.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    if (!procfsEnv.isEmpty())
        env.insert(QStringLiteral("CORVANE_PROCFS"), procfsEnv);
    p.setProcessEnvironment(env);
    p.start(corvane::test::binPath(QStringLiteral("corvane-nettop")), args);
    NettopRun r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "corvane-nettop did not run or finish: " << args.join(u' ').toStdString();
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The output read by the monitor's rules: the header and lines of fewer than 7 fields are
// skipped; a second field beginning with "tcp" is a connection of the process before it.
struct Connection {
    QString type, address, interface, state;
    qint64 bytesIn = 0, bytesOut = 0;
};
struct Process {
    QString name;
    qint64 bytesIn = 0, bytesOut = 0;
    QList<Connection> connections;
};

QMap<QString, Process> parseLikeMonitor(const QByteArray &out)
{
    QMap<QString, Process> result;
    Process *current = nullptr;
    for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
        if (line.startsWith(QStringLiteral("time")))
            continue;
        const QStringList f = line.split(u',');
        if (f.size() < 7)
            continue;
        if (f[1].startsWith(QStringLiteral("tcp"))) {
            Connection c;
            const qsizetype space = f[1].indexOf(u' ');
            c.type = f[1].left(space);
            c.address = space < 0 ? QString() : f[1].mid(space + 1);
            c.interface = f[2];
            c.state = f[3];
            c.bytesIn = f[4].toLongLong();
            c.bytesOut = f[5].toLongLong();
            if (current)
                current->connections.append(c);
            continue;
        }
        Process p;
        p.name = f[1];
        p.bytesIn = f[4].toLongLong();
        p.bytesOut = f[5].toLongLong();
        result.insert(p.name, p);
        current = &result[p.name];
    }
    return result;
}

// The form every output must have: a header first in each sample, every line of at least
// 7 fields, one HH:MM:SS.ffffff time per sample.
void expectWellFormed(const QByteArray &out, int samples)
{
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"));
    ASSERT_TRUE(out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(out).chopped(1).split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("time,"))) << lines.first().toStdString();
    int headers = 0;
    QString sampleTime;
    for (const QString &line : lines) {
        const QStringList f = line.split(u',');
        EXPECT_GE(f.size(), 7) << line.toStdString();
        if (line.startsWith(QStringLiteral("time,"))) {
            ++headers;
            sampleTime.clear();
            continue;
        }
        EXPECT_TRUE(clock.match(f[0]).hasMatch()) << line.toStdString();
        if (sampleTime.isEmpty())
            sampleTime = f[0];
        EXPECT_EQ(f[0], sampleTime) << "one time per sample: " << line.toStdString();
    }
    EXPECT_EQ(headers, samples);
}

QString ownComm()
{
    QFile f(QStringLiteral("/proc/self/comm"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString ownKey()
{
    return ownComm() + u'.' + QString::number(::getpid());
}

std::uint32_t inodeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint32_t>(st.st_ino) : 0;
}

bool transfer(int from, int to, int bytes)
{
    std::thread reader([to, bytes] {
        char buf[16384];
        int got = 0;
        while (got < bytes) {
            const ssize_t n = ::read(to, buf, sizeof buf);
            if (n <= 0)
                return;
            got += static_cast<int>(n);
        }
    });
    std::string data(static_cast<std::size_t>(bytes), 'x');
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::write(from, data.data() + sent, data.size() - sent);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    reader.join();
    return sent == data.size();
}

std::uint64_t bytesAcked(int fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return 0;
    return info.tcpi_bytes_acked;
}

// A listener, a connection to it and the accepted end, all in this process, with
// kBytesOut sent from the client and kBytesIn back, both fully acknowledged.
class Loopback final {
public:
    explicit Loopback(int family) : m_family(family) {}
    ~Loopback()
    {
        for (int fd : {m_listener, m_client, m_server})
            if (fd >= 0)
                ::close(fd);
    }
    Loopback(const Loopback &) = delete;
    Loopback &operator=(const Loopback &) = delete;

    // False when the family is not available here (no IPv6 on loopback).
    bool open()
    {
        sockaddr_storage addr{};
        socklen_t len = 0;
        if (m_family == AF_INET) {
            auto *in = reinterpret_cast<sockaddr_in *>(&addr);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *in;
        } else {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&addr);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            len = sizeof *in6;
        }
        m_listener = ::socket(m_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0
            || ::listen(m_listener, 4) != 0)
            return false;
        m_listenPort = portOf(m_listener);
        if (::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return false;
        m_client = ::socket(m_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_client < 0 || ::connect(m_client, reinterpret_cast<sockaddr *>(&addr), len) != 0)
            return false;
        m_server = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_server < 0)
            return false;
        m_clientPort = portOf(m_client);
        return true;
    }

    bool moveBytes()
    {
        if (!transfer(m_client, m_server, kBytesOut) || !transfer(m_server, m_client, kBytesIn))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytesAcked(m_client) < kBytesOut || bytesAcked(m_server) < kBytesIn) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    QString type() const { return m_family == AF_INET ? QStringLiteral("tcp4") : QStringLiteral("tcp6"); }
    QString endpoint(int port) const
    {
        return (m_family == AF_INET ? QStringLiteral("127.0.0.1:") : QStringLiteral("[::1]:"))
            + QString::number(port);
    }
    QString clientAddress() const { return endpoint(m_clientPort) + QStringLiteral("<->") + endpoint(m_listenPort); }
    QString serverAddress() const { return endpoint(m_listenPort) + QStringLiteral("<->") + endpoint(m_clientPort); }
    QString listenerAddress() const { return endpoint(m_listenPort) + QStringLiteral("<->*:*"); }

    int listener() const { return m_listener; }
    int client() const { return m_client; }
    int server() const { return m_server; }

    // Ends the connection; the listener stays.
    void closeConnection()
    {
        for (int *fd : {&m_client, &m_server}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    static int portOf(int fd)
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        return addr.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port)
                                         : ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
    }

    int m_family;
    int m_listener = -1;
    int m_client = -1;
    int m_server = -1;
    int m_listenPort = 0;
    int m_clientPort = 0;
};

std::optional<Connection> connectionAt(const Process &p, const QString &type, const QString &address)
{
    for (const Connection &c : p.connections)
        if (c.type == type && c.address == address)
            return c;
    return std::nullopt;
}

// The loopback's three sockets in the output, under this process.
void expectLoopbackListed(const QByteArray &out, const Loopback &lb)
{
    const QMap<QString, Process> procs = parseLikeMonitor(out);
    ASSERT_TRUE(procs.contains(ownKey())) << "no line " << ownKey().toStdString() << " in\n"
                                          << out.toStdString();
    const Process &self = procs[ownKey()];
    EXPECT_GE(self.bytesIn, kBytesOut + kBytesIn);
    EXPECT_GE(self.bytesOut, kBytesOut + kBytesIn);

    const auto client = connectionAt(self, lb.type(), lb.clientAddress());
    const auto server = connectionAt(self, lb.type(), lb.serverAddress());
    const auto listener = connectionAt(self, lb.type(), lb.listenerAddress());
    ASSERT_TRUE(client) << lb.clientAddress().toStdString() << " missing in\n" << out.toStdString();
    ASSERT_TRUE(server) << lb.serverAddress().toStdString() << " missing in\n" << out.toStdString();
    ASSERT_TRUE(listener) << lb.listenerAddress().toStdString() << " missing in\n" << out.toStdString();

    // Sent bytes count what the peer acknowledged, which includes the SYN of the side
    // that connected (and a FIN once sent): at most a couple above the data.
    struct Expect {
        const char *what;
        const Connection &c;
        const char *state;
        qint64 in, out;
    };
    const Expect expects[] = {
        {"client", *client, "Established", kBytesIn, kBytesOut},
        {"server", *server, "Established", kBytesOut, kBytesIn},
        {"listener", *listener, "Listen", 0, 0},
    };
    for (const Expect &e : expects) {
        EXPECT_EQ(e.c.interface, QStringLiteral("lo")) << e.what;
        EXPECT_EQ(e.c.state, QString::fromLatin1(e.state)) << e.what;
        EXPECT_GE(e.c.bytesIn, e.in) << e.what;
        EXPECT_LE(e.c.bytesIn, e.in + 2) << e.what;
        EXPECT_GE(e.c.bytesOut, e.out) << e.what;
        EXPECT_LE(e.c.bytesOut, e.out + 2) << e.what;
    }
}

// Our process's block without the time column, to compare two runs.
QStringList ownBlock(const QByteArray &out)
{
    QStringList block;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
        const QStringList f = line.split(u',');
        if (f.size() < 7 || line.startsWith(QStringLiteral("time")))
            continue;
        if (!f[1].startsWith(QStringLiteral("tcp")))
            inside = f[1] == ownKey();
        if (inside)
            block.append(f.mid(1, 5).join(u','));
    }
    return block;
}

QString cacheFile(const QTemporaryDir &runtime)
{
    return runtime.filePath(QStringLiteral("corvane/nettop-inodes"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

std::uint64_t cookieOf(int fd)
{
    std::uint64_t cookie = 0;
    socklen_t length = sizeof cookie;
    return ::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &length) == 0 ? cookie : 0;
}

// The cache lines "INODE COOKIE PID FD" for the loopback's sockets, with pid and fd as
// given (a negative fd: the socket's real one) and the real cookies moved by cookieShift.
QByteArray cacheEntries(const Loopback &lb, int pid, int fd, std::uint64_t cookieShift = 0)
{
    struct Entry {
        std::uint32_t inode;
        int fd;
        bool operator<(const Entry &o) const { return inode < o.inode; }
    };
    QList<Entry> sockets = {{inodeOf(lb.listener()), lb.listener()},
                            {inodeOf(lb.client()), lb.client()},
                            {inodeOf(lb.server()), lb.server()}};
    std::sort(sockets.begin(), sockets.end());
    QByteArray text;
    for (const Entry &e : sockets)
        text += QByteArray::number(e.inode) + ' ' + QByteArray::number(cookieOf(e.fd) + cookieShift, 16) + ' '
            + QByteArray::number(pid) + ' ' + QByteArray::number(fd < 0 ? e.fd : fd) + '\n';
    return text;
}

QByteArray processLine(qint64 pid, quint64 startTime, unsigned fds)
{
    return "process " + QByteArray::number(pid) + ' ' + QByteArray::number(startTime) + ' '
        + QByteArray::number(fds) + '\n';
}

// The file's first lines, with the process lines given.
QByteArray cacheHeader(const QByteArray &processes = {}, const char *root = "/proc")
{
    return "corvane-nettop-inodes 2\nroot " + QByteArray(root) + "\ndump split\n" + processes;
}

// Field 22 of /proc/PID/stat.
quint64 startTimeOf(qint64 pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

TEST(NettopLoopback, ConnectionsOfThisProcessAreListedUnderItsPid)
{
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Loopback lb(family);
        if (!lb.open()) {
            ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback connection";
            std::printf("no IPv6 on loopback here; the IPv6 case is skipped\n");
            continue;
        }
        ASSERT_TRUE(lb.moveBytes());
        const NettopRun r = runNettop(kEngineArgs);
        EXPECT_FALSE(r.crashed);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectWellFormed(r.out, 1);
        expectLoopbackListed(r.out, lb);
    }
}

// A run that goes on, as the monitor starts it: one listing per interval, each in one
// write that begins with the header, read as the monitor frames it (a listing of a machine
// with thousands of connections is larger than the pipe, and comes in several reads); the
// owners learnt for the first are kept in memory for the next without any file.
TEST(NettopLoopback, AContinuousRunWritesEachListingWholeOncePerInterval)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CORVANE_PROCFS"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.start(corvane::test::binPath(QStringLiteral("corvane-nettop")),
            {QStringLiteral("-L"), QStringLiteral("0"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-m"),
             QStringLiteral("tcp"), QStringLiteral("-c")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // A listing is complete once the next one begins: four begun, three complete.
    SampleFramer framer(SampleFramer::DefaultMaxSampleBytes, "time,");
    QList<QByteArray> reads;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    while (reads.size() < 3 && clock.elapsed() < 15000) {
        if (p.waitForReadyRead(5000)) {
            for (const QByteArray &listing : framer.append(p.readAllStandardOutput())) {
                reads.append(listing);
                at.append(clock.elapsed());
            }
        }
    }
    p.kill();
    p.waitForFinished();
    ASSERT_EQ(reads.size(), 3);
    for (const QByteArray &listing : reads) {
        expectWellFormed(listing, 1);
        expectLoopbackListed(listing, lb);
    }
    // Due a second apart from the first: neither back to back nor drifting by a listing.
    EXPECT_GE(at[2] - at[0], 1500);
    EXPECT_LE(at[2] - at[0], 4000);
}

TEST(NettopCache, AWarmRunGivesTheSameAnswerAndTheFileIsPrivate)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());

    const NettopRun cold = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(cold.exitCode, 0) << cold.err.toStdString();
    const QString file = cacheFile(runtime);
    ASSERT_TRUE(QFileInfo::exists(file));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(runtime.filePath(QStringLiteral("corvane"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Each of our sockets is remembered with our PID and its descriptor.
    const QByteArray cached = readAll(file);
    EXPECT_TRUE(cached.startsWith("corvane-nettop-inodes 2\nroot /proc\n")) << cached.toStdString();
    EXPECT_TRUE(cached.contains("\nprocess " + QByteArray::number(::getpid()) + ' '
                                + QByteArray::number(startTimeOf(::getpid())) + ' '))
        << cached.toStdString();
    for (const QByteArray &entry : cacheEntries(lb, ::getpid(), -1).split('\n'))
        EXPECT_TRUE(cached.contains("\n" + entry)) << entry.toStdString() << " not in\n"
                                                   << cached.toStdString();

    const NettopRun warm = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(warm.exitCode, 0) << warm.err.toStdString();
    expectWellFormed(warm.out, 1);
    expectLoopbackListed(warm.out, lb);
    EXPECT_EQ(ownBlock(warm.out), ownBlock(cold.out));
    EXPECT_FALSE(QDir(runtime.filePath(QStringLiteral("corvane")))
                     .entryList({QStringLiteral("*.tmp.*")}, QDir::Files)
                     .size());
}

// Whatever the file says, the answer is the same: wrong owners are checked and dropped,
// old "found nowhere" entries are searched again, damaged files are ignored and replaced.
TEST(NettopCache, StaleOrDamagedEntriesAreNotTrusted)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    const QByteArray us = processLine(::getpid(), startTimeOf(::getpid()), 0);
    const QByteArray valid = cacheHeader(us) + cacheEntries(lb, ::getpid(), -1);
    struct Case {
        const char *what;
        QByteArray content;
    };
    const Case cases[] = {
        {"owned by another PID", cacheHeader(processLine(1, startTimeOf(1), 1)) + cacheEntries(lb, 1, 3)},
        {"our PID, wrong descriptors", cacheHeader(us) + cacheEntries(lb, ::getpid(), 0)},
        {"our PID, another start time", cacheHeader(processLine(::getpid(), 1, 0)) + cacheEntries(lb, ::getpid(), 0)},
        {"found nowhere, other sockets of the same inodes", cacheHeader() + cacheEntries(lb, 0, 0, 1)},
        {"found nowhere, under another root", cacheHeader({}, "/elsewhere") + cacheEntries(lb, 0, 0)},
        {"not a cache", "hello\n"},
        {"empty", ""},
        {"older version",
         "corvane-nettop-inodes 1\nroot /proc\ndump split\nsearched 1\n" + QByteArray::number(inodeOf(lb.client()))
             + " 0 0\n"},
        {"future version", "corvane-nettop-inodes 3" + valid.mid(valid.indexOf('\n'))},
        {"cut off", valid.chopped(1)},
        {"unknown dump", QByteArray(valid).replace("dump split", "dump sideways")},
        {"negative PID", cacheHeader(us) + cacheEntries(lb, -5, 3)},
        {"an owner without its process line", cacheHeader() + cacheEntries(lb, ::getpid(), 0)},
        {"a process line after the sockets", cacheHeader() + cacheEntries(lb, 0, 0) + us},
        {"unsorted", cacheHeader() + "999999999 1 0 0\n" + cacheEntries(lb, 0, 0)},
        {"binary", QByteArray("corvane-nettop-inodes 2\n\0\xff\n", 27)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("corvane")));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.filePath(QStringLiteral("corvane"))).constData(), 0700), 0);
        ASSERT_TRUE(writeFile(cacheFile(runtime), c.content));
        const NettopRun r = runNettop(kEngineArgs, runtime.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectWellFormed(r.out, 1);
        expectLoopbackListed(r.out, lb);
        // The file now holds the right answer.
        const QByteArray after = readAll(cacheFile(runtime));
        for (const QByteArray &entry : cacheEntries(lb, ::getpid(), -1).split('\n'))
            EXPECT_TRUE(after.contains("\n" + entry)) << entry.toStdString();
    }
}

QString knownSocketsFile(const QTemporaryDir &runtime)
{
    return runtime.filePath(QStringLiteral("corvane/nettop-sockets"));
}

// "ACTIVEOPENS PASSIVEOPENS CURRESTAB" from the Tcp lines of /proc/net/snmp.
QByteArray tcpCounters()
{
    const QList<QByteArray> lines = readAll(QStringLiteral("/proc/net/snmp")).split('\n');
    QList<QByteArray> names, values;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("Tcp: "))
            continue;
        (names.isEmpty() ? names : values) = line.mid(5).split(' ');
    }
    const auto value = [&](const char *name) { return values.value(names.indexOf(name)); };
    return value("ActiveOpens") + ' ' + value("PassiveOpens") + ' ' + value("CurrEstab");
}

// Moves the listing's time a few seconds back, so that a new listing, even within the
// same second, shows as a changed file.
bool backdateListing(const QTemporaryDir &runtime, QByteArray &text)
{
    text = readAll(knownSocketsFile(runtime));
    static const QRegularExpression listed(QStringLiteral("\nlisted (\\d+)\n"));
    const auto m = listed.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return false;
    text.replace(m.captured(0).toLatin1(),
                 "\nlisted " + QByteArray::number(m.captured(1).toLongLong() - 5) + '\n');
    return writeFile(knownSocketsFile(runtime), text);
}

// While no connection is made, a run asks for the known connections one by one instead of
// listing them all: their bytes are this moment's, and no new listing is written.
// Connections of the whole machine, listeners and TIME_WAIT aside: above a few hundred a
// run lists them all instead of looking them up, and keeps no listing.
bool tooManyToLookUp()
{
    qsizetype count = 0;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const QByteArray &line : readAll(QString::fromLatin1(file)).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[0] != "sl" && fields[3] != "06" && fields[3] != "0A")
                ++count;
        }
    }
    return count > 200;
}

void expectKnownTrafficWithoutListing(const Loopback &lb)
{
    if (tooManyToLookUp())
        GTEST_SKIP() << "this machine has too many connections for lookups one by one";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const NettopRun first = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    QByteArray listing;
    ASSERT_TRUE(backdateListing(runtime, listing)) << readAll(knownSocketsFile(runtime)).toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(knownSocketsFile(runtime)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(transfer(lb.client(), lb.server(), kBytesOut));
    ASSERT_TRUE(transfer(lb.server(), lb.client(), kBytesIn));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytesAcked(lb.client()) < 2 * kBytesOut || bytesAcked(lb.server()) < 2 * kBytesIn) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const NettopRun second = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    expectWellFormed(second.out, 1);
    const QMap<QString, Process> procs = parseLikeMonitor(second.out);
    ASSERT_TRUE(procs.contains(ownKey())) << second.out.toStdString();
    const auto client = connectionAt(procs[ownKey()], lb.type(), lb.clientAddress());
    const auto server = connectionAt(procs[ownKey()], lb.type(), lb.serverAddress());
    const auto listener = connectionAt(procs[ownKey()], lb.type(), lb.listenerAddress());
    ASSERT_TRUE(client && server && listener) << second.out.toStdString();
    EXPECT_GE(client->bytesOut, 2 * kBytesOut);
    EXPECT_GE(client->bytesIn, 2 * kBytesIn);
    EXPECT_GE(server->bytesIn, 2 * kBytesOut);
    EXPECT_EQ(client->state, QStringLiteral("Established"));
    EXPECT_EQ(listener->state, QStringLiteral("Listen"));
    // Another program on the machine may have connected somewhere since the first run
    // read the counters; only then is a new listing due.
    if (listing.contains("\ncounters " + tcpCounters() + '\n')) {
        EXPECT_EQ(readAll(knownSocketsFile(runtime)).toStdString(), listing.toStdString())
            << "a full listing was made again";
    }
}

TEST(NettopKnownSockets, TrafficOnKnownConnectionsIsReadWithoutANewListing)
{
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Loopback lb(family);
        if (!lb.open()) {
            ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback connection";
            continue; // no IPv6 on loopback here
        }
        ASSERT_TRUE(lb.moveBytes());
        expectKnownTrafficWithoutListing(lb);
    }
}

// Every change of the socket set shows at the next run: a new connection (the counters
// move), an ended one (its lookup fails), and a new listener (listed at every run).
TEST(NettopKnownSockets, NewEndedAndListeningSocketsShowAtTheNextRun)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    Loopback first(AF_INET);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.moveBytes());
    NettopRun r = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectLoopbackListed(r.out, first);

    Loopback second(AF_INET);
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(second.moveBytes());
    r = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectLoopbackListed(r.out, first);
    expectLoopbackListed(r.out, second);

    const QString endedClient = first.clientAddress();
    const QString endedServer = first.serverAddress();
    first.closeConnection();
    r = runNettop(kEngineArgs, runtime.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectLoopbackListed(r.out, second);
    Process self = parseLikeMonitor(r.out).value(ownKey());
    EXPECT_FALSE(connectionAt(self, first.type(), endedClient)) << r.out.toStdString();
    EXPECT_FALSE(connectionAt(self, first.type(), endedServer)) << r.out.toStdString();
    EXPECT_TRUE(connectionAt(self, first.type(), first.listenerAddress()));

    // A listener alone moves no connection counter.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    r = runNettop(kEngineArgs, runtime.path());
    ::close(listener);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    self = parseLikeMonitor(r.out).value(ownKey());
    const QString address = QStringLiteral("127.0.0.1:%1<->*:*").arg(ntohs(addr.sin_port));
    EXPECT_TRUE(connectionAt(self, QStringLiteral("tcp4"), address)) << r.out.toStdString();
    expectLoopbackListed(r.out, second);
}

// A listing file is only a hint: one naming a connection that does not exist, one made
// too long ago, or one that is damaged leads to a full listing, and the answer is right.
TEST(NettopKnownSockets, AnUntrustworthyListingLeadsToAFullOne)
{
    if (tooManyToLookUp())
        GTEST_SKIP() << "this machine has too many connections for a listing to be kept";
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    const qint64 now = std::time(nullptr);
    const QByteArray header = "corvane-nettop-sockets 1\nroot /proc\n";
    const QByteArray ghost = "2 7f000001000000000000000000000000 1 7f000001000000000000000000000000 2 0 "
                             "123456789abcdef 4242\n";
    struct Case {
        const char *what;
        QByteArray content;
        bool relisted; // a new listing must be written
    };
    const auto counters = [] { return "counters " + tcpCounters() + '\n'; };
    const Case cases[] = {
        {"a connection that is not there", header + "listed " + QByteArray::number(now) + '\n' + counters() + ghost, true},
        {"listed long ago", header + "listed " + QByteArray::number(now - 600) + '\n' + counters(), true},
        {"listed in the future", header + "listed " + QByteArray::number(now + 600) + '\n' + counters() + ghost, true},
        {"another root", "corvane-nettop-sockets 1\nroot /elsewhere\nlisted " + QByteArray::number(now) + '\n' + counters() + ghost, true},
        {"damaged line", header + "listed " + QByteArray::number(now) + '\n' + counters() + "2 nothex 1\n", true},
        {"not a listing", "hello\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("corvane")));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.filePath(QStringLiteral("corvane"))).constData(), 0700), 0);
        ASSERT_TRUE(writeFile(knownSocketsFile(runtime), c.content));
        const NettopRun r = runNettop(kEngineArgs, runtime.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectWellFormed(r.out, 1);
        expectLoopbackListed(r.out, lb);
        const QByteArray after = readAll(knownSocketsFile(runtime));
        EXPECT_NE(after, c.content) << "a new listing replaces it";
        EXPECT_FALSE(after.contains(ghost)) << after.toStdString();
        EXPECT_TRUE(after.contains(" " + QByteArray::number(inodeOf(lb.client())) + "\n")) << after.toStdString();
    }
}

// A folder others may write to, or a link in place of the file, is not used: the run
// still answers, and nothing is written through the link.
TEST(NettopCache, AnUnsafeCacheLocationIsLeftAlone)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());

    {
        QTemporaryDir runtime;
        const QByteArray dir = QFile::encodeName(runtime.filePath(QStringLiteral("corvane")));
        ASSERT_EQ(::mkdir(dir.constData(), 0700), 0);
        ASSERT_EQ(::chmod(dir.constData(), 0777), 0);
        const NettopRun r = runNettop(kEngineArgs, runtime.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectLoopbackListed(r.out, lb);
        EXPECT_FALSE(QFileInfo::exists(cacheFile(runtime)));
    }
    {
        QTemporaryDir runtime;
        ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("corvane")));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.filePath(QStringLiteral("corvane"))).constData(), 0700), 0);
        const QString target = runtime.filePath(QStringLiteral("target"));
        const QByteArray untouched = cacheHeader() + cacheEntries(lb, 0, 0);
        ASSERT_TRUE(writeFile(target, untouched));
        ASSERT_TRUE(QFile::link(target, cacheFile(runtime)));
        const NettopRun r = runNettop(kEngineArgs, runtime.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectLoopbackListed(r.out, lb); // the link's "found nowhere" entries were not read
        EXPECT_EQ(readAll(target), untouched);
        EXPECT_FALSE(QFileInfo(cacheFile(runtime)).isSymLink());
    }
    {
        // A relative XDG_RUNTIME_DIR means no cache at all.
        QTemporaryDir cwd;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("CORVANE_PROCFS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("relative"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.path());
        p.start(corvane::test::binPath(QStringLiteral("corvane-nettop")), kEngineArgs);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        expectLoopbackListed(p.readAllStandardOutput(), lb);
        EXPECT_FALSE(QFileInfo::exists(cwd.filePath(QStringLiteral("relative"))));
    }
}

// A process tree of our own making: PID folders whose fd links name the inodes of this
// process's real sockets, so the owners are whatever the tree says.
class FakeProc final {
public:
    FakeProc() { EXPECT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }
    // A process with a comm (no comm file when null), an optional stat, and fd links.
    void addProcess(int pid, const char *comm, const QList<QPair<int, std::uint32_t>> &fds,
                    const char *stat = nullptr)
    {
        const QString dir = m_dir.filePath(QString::number(pid));
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/fd")));
        if (comm) {
            ASSERT_TRUE(writeFile(dir + QStringLiteral("/comm"), comm));
        }
        if (stat) {
            ASSERT_TRUE(writeFile(dir + QStringLiteral("/stat"), stat));
        }
        for (const auto &[fd, inode] : fds) {
            const QByteArray link = dir.toLocal8Bit() + "/fd/" + QByteArray::number(fd);
            const QByteArray target = "socket:[" + QByteArray::number(inode) + "]";
            ASSERT_EQ(::symlink(target.constData(), link.constData()), 0);
        }
    }
    void removeFd(int pid, int fd)
    {
        ASSERT_TRUE(QFile::remove(m_dir.filePath(QString::number(pid) + QStringLiteral("/fd/")
                                                 + QString::number(fd))));
    }

private:
    QTemporaryDir m_dir;
};

TEST(NettopProcfs, NamesOwnersAndHiddenProcessesComeFromTheTree)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    FakeProc proc;
    // A name with a comma, a newline and a tab; one read from stat (its comm file is
    // missing); one process without an fd folder we may read: left out.
    proc.addProcess(200, "a,b\nc\td\n", {{5, inodeOf(lb.client())}});
    proc.addProcess(300, nullptr, {{7, inodeOf(lb.server())}}, "300 (x,y) S 1 300 300 0 -1");
    ASSERT_TRUE(QDir().mkpath(proc.root() + QStringLiteral("/400")));
    ASSERT_TRUE(writeFile(proc.root() + QStringLiteral("/400/comm"), "hidden\n"));
    proc.addProcess(500, "nosockets\n", {});
    ASSERT_TRUE(QDir().mkpath(proc.root() + QStringLiteral("/self")));

    struct Case {
        const char *what;
        QStringList args;
        QString env;
    };
    const Case cases[] = {
        {"--procfs DIR", kEngineArgs + QStringList{QStringLiteral("--procfs"), proc.root()}, {}},
        {"--procfs=DIR", kEngineArgs + QStringList{QStringLiteral("--procfs=") + proc.root()}, {}},
        {"CORVANE_PROCFS", kEngineArgs, proc.root()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const NettopRun r = runNettop(c.args, {}, c.env);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        expectWellFormed(r.out, 1);
        const QMap<QString, Process> procs = parseLikeMonitor(r.out);
        EXPECT_EQ(procs.keys(), (QStringList{QStringLiteral("a_b_c_d.200"), QStringLiteral("x_y.300")}))
            << r.out.toStdString();
        ASSERT_EQ(procs.value(QStringLiteral("a_b_c_d.200")).connections.size(), 1);
        const Connection client = procs.value(QStringLiteral("a_b_c_d.200")).connections.first();
        EXPECT_EQ(client.address, lb.clientAddress());
        EXPECT_EQ(client.state, QStringLiteral("Established"));
        EXPECT_GE(procs.value(QStringLiteral("a_b_c_d.200")).bytesIn, kBytesIn);
        ASSERT_EQ(procs.value(QStringLiteral("x_y.300")).connections.size(), 1);
        EXPECT_EQ(procs.value(QStringLiteral("x_y.300")).connections.first().address, lb.serverAddress());
    }
}

// Files of the tree that are not what they claim (FIFOs whose open would wait for good,
// links to /dev/zero that never end) cost only what they would have told.
TEST(NettopProcfs, HostileFilesNeitherBlockNorSpoilTheRun)
{
    using corvane::test::Hostile;
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    ASSERT_TRUE(lb.moveBytes());
    FakeProc proc;
    // 200: neither comm nor stat can be read, so it is left out; 300: its name comes from
    // stat when comm never ends.
    proc.addProcess(200, "client\n", {{5, inodeOf(lb.client())}}, "200 (client) S 1 200 200 0 -1");
    proc.addProcess(300, "server\n", {{7, inodeOf(lb.server())}}, "300 (server) S 1 300 300 0 -1");
    ASSERT_TRUE(QDir().mkpath(proc.root() + QStringLiteral("/net")));
    const std::pair<const char *, Hostile> hostile[] = {
        {"200/comm", Hostile::Fifo}, {"200/stat", Hostile::DevZero},
        {"300/comm", Hostile::DevZero}, {"net/snmp", Hostile::Fifo},
    };
    for (const auto &[file, kind] : hostile)
        ASSERT_TRUE(corvane::test::makeHostile(proc.root() + u'/' + QString::fromUtf8(file), kind)) << file;

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CORVANE_PROCFS"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { corvane::test::boundChildMemory(); });
    p.start(corvane::test::binPath(QStringLiteral("corvane-nettop")),
            kEngineArgs + QStringList{QStringLiteral("--procfs"), proc.root()});
    ASSERT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "corvane-nettop did not finish: a read blocked?";
    }
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    expectWellFormed(out, 1);
    EXPECT_EQ(parseLikeMonitor(out).keys(), QStringList{QStringLiteral("server.300")}) << out.toStdString();
}

// The tree tells a searched answer from a cached one: with two holders of one socket a
// search picks the lower PID, while a confirmed cache entry keeps the earlier owner.
TEST(NettopProcfs, TheCacheIsConfirmedAndASearchFollowsWhenItFails)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    FakeProc proc;
    QTemporaryDir runtime;
    const QStringList args = kEngineArgs + QStringList{QStringLiteral("--procfs"), proc.root()};
    const std::uint32_t inode = inodeOf(lb.client());
    auto ownerIn = [&](const NettopRun &r) {
        QStringList names;
        for (const Process &p : parseLikeMonitor(r.out))
            if (connectionAt(p, lb.type(), lb.clientAddress()))
                names.append(p.name);
        return names.join(u' ');
    };

    proc.addProcess(200, "first\n", {{5, inode}});
    EXPECT_EQ(ownerIn(runNettop(args, runtime.path())), QStringLiteral("first.200"));

    proc.addProcess(100, "second\n", {{9, inode}});
    EXPECT_EQ(ownerIn(runNettop(args, runtime.path())), QStringLiteral("first.200")) << "cache confirmed";
    EXPECT_EQ(ownerIn(runNettop(args)), QStringLiteral("second.100")) << "search without a cache";

    proc.removeFd(200, 5);
    EXPECT_EQ(ownerIn(runNettop(args, runtime.path())), QStringLiteral("second.100")) << "stale entry";
    EXPECT_TRUE(readAll(cacheFile(runtime)).contains(
        "\n" + QByteArray::number(inode) + ' ' + QByteArray::number(cookieOf(lb.client()), 16) + " 100 9\n"));
}

// A stat line whose start time (field 22) is startTime.
QByteArray statLine(int pid, const char *comm, quint64 startTime)
{
    QByteArray line = QByteArray::number(pid) + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 "
        + QByteArray::number(startTime) + " 1000 10";
    for (int i = 0; i < 28; ++i)
        line += " 0";
    return line + '\n';
}

// A PID whose start time has changed is another process: its sockets are searched for,
// and the search finds the lower PID first. Without a start time to compare, the entry is
// checked by its descriptor, which still names the socket.
TEST(NettopProcfs, AnOwnerIsKnownAgainByItsStartTime)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    struct Case {
        const char *what;
        std::optional<quint64> startThen, startNow; // none: no stat file
        const char *owner;
    };
    const Case cases[] = {
        {"the same process", 5000, 5000, "first.200"},
        {"a later process with the PID", 5000, 7000, "second.100"},
        {"no start time then or now", std::nullopt, std::nullopt, "first.200"},
        {"its stat gone", 5000, std::nullopt, "first.200"},
    };
    const std::uint32_t inode = inodeOf(lb.client());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        QTemporaryDir runtime;
        const QStringList args = kEngineArgs + QStringList{QStringLiteral("--procfs"), proc.root()};
        const QString stat = proc.root() + QStringLiteral("/200/stat");
        proc.addProcess(200, "first\n", {{5, inode}});
        if (c.startThen) {
            ASSERT_TRUE(writeFile(stat, statLine(200, "first", *c.startThen)));
        }
        NettopRun r = runNettop(args, runtime.path());
        ASSERT_TRUE(parseLikeMonitor(r.out).contains(QStringLiteral("first.200"))) << r.out.toStdString();

        proc.addProcess(100, "second\n", {{9, inode}});
        QFile::remove(stat);
        if (c.startNow) {
            ASSERT_TRUE(writeFile(stat, statLine(200, "first", *c.startNow)));
        }
        r = runNettop(args, runtime.path());
        QStringList owners;
        for (const Process &p : parseLikeMonitor(r.out))
            if (connectionAt(p, lb.type(), lb.clientAddress()))
                owners.append(p.name);
        EXPECT_EQ(owners, QStringList{QString::fromLatin1(c.owner)}) << r.out.toStdString();
    }
}

// A socket that a whole search found in no process is not looked for again for as long
// as it exists (its entry holds it by its cookie), however the processes change; a new
// socket is looked for, and the entry of one that has gone goes with it.
TEST(NettopProcfs, ASocketFoundNowhereIsSearchedForOnceWhileItExists)
{
    FakeProc proc;
    QTemporaryDir runtime;
    const QStringList args = kEngineArgs + QStringList{QStringLiteral("--procfs"), proc.root()};
    proc.addProcess(500, "nosockets\n", {});
    auto lb = std::make_unique<Loopback>(AF_INET);
    ASSERT_TRUE(lb->open());
    const std::uint32_t gone = inodeOf(lb->client());
    NettopRun r = runNettop(args, runtime.path());
    EXPECT_TRUE(parseLikeMonitor(r.out).isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(readAll(cacheFile(runtime)).contains(cacheEntries(*lb, 0, 0)));

    proc.addProcess(300, "late\n", {{4, inodeOf(lb->client())}});
    r = runNettop(args, runtime.path());
    EXPECT_TRUE(parseLikeMonitor(r.out).isEmpty()) << "not searched again: " << r.out.toStdString();

    Loopback other(AF_INET);
    ASSERT_TRUE(other.open());
    proc.addProcess(301, "new\n", {{4, inodeOf(other.client())}});
    r = runNettop(args, runtime.path());
    const QMap<QString, Process> found = parseLikeMonitor(r.out);
    EXPECT_EQ(found.keys(), QStringList{QStringLiteral("new.301")}) << r.out.toStdString();

    lb.reset();
    r = runNettop(args, runtime.path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_FALSE(readAll(cacheFile(runtime)).contains("\n" + QByteArray::number(gone) + ' '))
        << "the entry went with its socket";
}

// On the real /proc: a process that closed its descriptor of a socket that another
// process still holds (a server handing a connection to a child) is no longer its owner,
// although the socket is still there and so are its other sockets.
TEST(NettopLoopback, AProcessThatClosedItsDescriptorNoLongerOwnsTheSocket)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    QTemporaryDir runtime;
    auto ownerOf = [&](const NettopRun &run, const QString &address) {
        QStringList pids;
        for (const Process &p : parseLikeMonitor(run.out))
            if (connectionAt(p, lb.type(), address))
                pids.append(p.name.section(u'.', -1));
        return pids.join(u' ');
    };
    // The child holds every socket too; a socket of two holders goes to the lower PID,
    // which is the child's when the PIDs wrapped around between the two.
    const QString lower = QString::number(std::min(::getpid(), child));
    const NettopRun before = runNettop(kEngineArgs, runtime.path());
    EXPECT_EQ(ownerOf(before, lb.clientAddress()), lower) << "the lower PID of the two holders";

    const int client = lb.client();
    ::close(client);
    const NettopRun after = runNettop(kEngineArgs, runtime.path());
    EXPECT_EQ(ownerOf(after, lb.clientAddress()), QString::number(child)) << after.out.toStdString();
    EXPECT_EQ(ownerOf(after, lb.serverAddress()), lower);

    // Something harmless for lb to close at its end.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::dup2(null, client), client);
    ::close(null);
    ::close(gate[1]);
    ::waitpid(child, nullptr, 0);
}

// A real process whose name holds a comma and a newline (set with PR_SET_NAME) owning a
// connection of its own: its line and its connection's line stay whole.
TEST(NettopLoopback, ACommaInAProcessNameDoesNotBreakItsLine)
{
    Loopback lb(AF_INET);
    ASSERT_TRUE(lb.open());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(lb.listener(), reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls between fork and _exit: the parent has threads.
        ::prctl(PR_SET_NAME, "a,b\nc", 0, 0, 0);
        for (int fd : {lb.listener(), lb.client(), lb.server()})
            ::close(fd); // so that only its own connection is its
        ::close(ready[0]);
        ::close(release[1]); // or the parent's close would never end the wait below
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&addr), len) == 0;
        const char c = ok ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        char wait;
        (void)!::read(release[0], &wait, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const int accepted = ::accept4(lb.listener(), nullptr, nullptr, SOCK_CLOEXEC);

    const NettopRun r = runNettop(kEngineArgs);
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    if (accepted >= 0)
        ::close(accepted);
    ::close(ready[0]);

    ASSERT_EQ(c, '1');
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    expectWellFormed(r.out, 1);
    const QString key = QStringLiteral("a_b_c.") + QString::number(child);
    const QMap<QString, Process> procs = parseLikeMonitor(r.out);
    ASSERT_TRUE(procs.contains(key)) << r.out.toStdString();
    ASSERT_EQ(procs[key].connections.size(), 1);
    EXPECT_EQ(procs[key].connections.first().state, QStringLiteral("Established"));
    EXPECT_TRUE(procs[key].connections.first().address.endsWith(
        QStringLiteral("<->127.0.0.1:") + QString::number(ntohs(addr.sin_port))));
}

TEST(NettopOptions, BadCommandLinesExitWithStatusTwoAndSayWhy)
{
    struct Case {
        QStringList args;
        const char *mentions;
    };
    const Case cases[] = {
        {{"-x"}, "-x"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"extra"}, "extra"},
        {{"-L"}, "-L"},
        {{"-L", "many"}, "many"},
        {{"-L", "-1"}, "-1"},
        {{"-L1.5"}, "1.5"},
        {{"-L", "99999999999"}, "99999999999"},
        {{"-m"}, "-m"},
        {{"-m", "udp"}, "udp"},
        {{"-mroute"}, "route"},
        {{"-c", "-L1", "-m", "TCP"}, "TCP"},
        {{"-cL1"}, "-cL1"},
        {{"--procfs"}, "--procfs"},
        {{"--procfs="}, "--procfs"},
        {{"--procfs", "/nonexistent/corvane-proc"}, "/nonexistent/corvane-proc"},
        {{"-s"}, "-s"},
        {{"-L", "2", "-s", "0"}, "'0'"},
        {{"-s3601"}, "3601"},
        {{"-s", "0.5"}, "0.5"},
    };
    for (const Case &c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        const NettopRun r = runNettop(c.args);
        EXPECT_FALSE(r.crashed) << what;
        EXPECT_EQ(r.exitCode, 2) << what;
        EXPECT_TRUE(r.out.isEmpty()) << what;
        EXPECT_TRUE(r.err.startsWith("corvane-nettop: ")) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << what << ": " << r.err.toStdString();
    }
}

TEST(NettopOptions, AcceptedFormsAndHelp)
{
    const QStringList accepted[] = {
        kEngineArgs,
        {"-L", "1", "-mtcp"},
        {"-c", "-m", "tcp", "-L1"},
        {"-L1", "-s", "3600"},
        {},
    };
    for (const QStringList &args : accepted) {
        const NettopRun r = runNettop(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << r.err.toStdString();
        expectWellFormed(r.out, 1);
    }
    for (const char *flag : {"--help", "-h"}) {
        const NettopRun r = runNettop({QString::fromLatin1(flag)});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_TRUE(r.out.startsWith("Usage: corvane-nettop")) << flag;
        for (const char *text : {"-L COUNT", "-s SECONDS", "-m tcp", "--procfs", "nettop-inodes", "HH:MM:SS.ffffff"})
            EXPECT_TRUE(r.out.contains(text)) << text;
    }
}

} // namespace
