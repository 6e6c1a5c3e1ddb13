// Damaged /proc and /sys trees: the input describes a small tree of files and symbolic
// links, which is made in a temporary folder and read by every reader that walks one, the
// engine's (cores, network, disks, battery, temperatures and fans) and the samplers'
// (corvane-top's process scan, corvane-nettop's socket owners), twice: the second reading
// after the changes the input lists last, so counters can go back, vanish or wrap.
//
// Input, one tree in text form:
//   @ proc/stat          a file; its content is the lines up to the next entry
//   @- sys/x/name        the same without the newline of its last line
//   > sys/class/net/eth0 devices/eth0    a symbolic link to a place in the tree, or,
//   > proc/1/fd/3 socket:[42]            without a slash, to a name beside it
//   %%                   the entries after this are applied before the second reading
// Paths start with "proc/" or "sys/"; ".." never leaves the tree, files are never written
// through a link, and a link never points outside the tree.
//
// Checked beyond "no crash": CPU shares are fractions; disk figures and rates are not
// negative; temperatures and fan speeds are finite; the sampler prints one sample in UTF-8
// with no more rows than asked for.

#include "FuzzQtSupport.h"

#include "BatteryStatus.h"
#include "CoreUsageSampler.h"
#include "DiskCounters.h"
#include "NetworkCounters.h"
#include "SnapshotKeys.h"
#include "TemperatureFanSampler.h"
#include "proc_net_snmp.h"
#include "sys_class_hwmon.h"
#include "sys_class_net.h"
#include "sys_class_power_supply.h"

#include "Formatter.h"
#include "Options.h"
#include "Sampler.h"
#include "SampleFramer.h"

#include "InodeCache.h"
#include "SocketOwners.h"

#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::fuzz;

namespace {

struct Entry {
    enum Kind { File, Link } kind = File;
    std::vector<std::string> path;
    std::string content; // a file's bytes, or a link's target
};

// "a//b/./c" -> {a, b, c}; nothing for a path that climbs, is too deep or is not rooted
// in proc/ or sys/.
std::optional<std::vector<std::string>> cleanPath(std::string_view text)
{
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t slash = text.find('/');
        const std::string_view part = text.substr(0, slash);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." || part.size() > 200 || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        parts.emplace_back(part);
    }
    if (parts.empty() || parts.size() > 16 || (parts[0] != "proc" && parts[0] != "sys"))
        return std::nullopt;
    return parts;
}

// The two phases of entries, in input order.
std::pair<std::vector<Entry>, std::vector<Entry>> parseTree(std::string_view text)
{
    std::vector<Entry> phases[2];
    int phase = 0;
    Entry *open = nullptr;
    bool keepLastNewline = true;
    auto close = [&] {
        if (open && !keepLastNewline && !open->content.empty() && open->content.back() == '\n')
            open->content.pop_back();
        open = nullptr;
    };
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        const bool hasNewline = nl != std::string_view::npos;
        text.remove_prefix(hasNewline ? nl + 1 : text.size());
        const bool file = line.substr(0, 2) == "@ " || line.substr(0, 3) == "@- ";
        if (file || line.substr(0, 2) == "> " || line == "%%") {
            close();
            if (line == "%%") {
                phase = 1;
                continue;
            }
            if (phases[phase].size() >= 256)
                continue;
            Entry entry;
            if (file) {
                keepLastNewline = line[1] == ' ';
                const auto path = cleanPath(line.substr(keepLastNewline ? 2 : 3));
                if (!path)
                    continue;
                entry.path = *path;
                phases[phase].push_back(std::move(entry));
                open = &phases[phase].back();
            } else {
                const std::string_view rest = line.substr(2);
                const std::size_t blank = rest.find(' ');
                const auto path = cleanPath(rest.substr(0, blank));
                if (!path || blank == std::string_view::npos)
                    continue;
                entry.kind = Entry::Link;
                entry.path = *path;
                entry.content = std::string(rest.substr(blank + 1));
                phases[phase].push_back(std::move(entry));
            }
            continue;
        }
        if (open) {
            open->content.append(line);
            if (hasNewline)
                open->content += '\n';
        }
    }
    close();
    return {std::move(phases[0]), std::move(phases[1])};
}

// The folder holding path's last part, made as needed without following any link: -1 when
// a part is a link or a file.
int openParent(int rootFd, const std::vector<std::string> &path)
{
    int fd = ::dup(rootFd);
    for (std::size_t i = 0; i + 1 < path.size() && fd >= 0; ++i) {
        ::mkdirat(fd, path[i].c_str(), 0755);
        const int next = ::openat(fd, path[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

void makeEntries(int rootFd, const std::string &root, const std::vector<Entry> &entries)
{
    // Files first, links after: nothing is ever created through a link.
    for (const Entry::Kind kind : {Entry::File, Entry::Link}) {
        for (const Entry &e : entries) {
            if (e.kind != kind)
                continue;
            const int dir = openParent(rootFd, e.path);
            if (dir < 0)
                continue;
            const char *name = e.path.back().c_str();
            if (kind == Entry::File) {
                const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t written = ::write(fd, e.content.data(), e.content.size());
                    ::close(fd);
                }
            } else {
                std::string target;
                if (e.content.find('/') == std::string::npos) {
                    // A name beside the link ("socket:[42]" reads back as it is).
                    if (!e.content.empty() && e.content != "." && e.content != "..")
                        target = e.content;
                } else if (const auto inside = cleanPath(e.content.front() == '/' ? e.content.substr(1) : e.content)) {
                    target = root;
                    for (const std::string &part : *inside)
                        target += '/' + part;
                } else if (const auto underSys = cleanPath("sys/" + e.content)) {
                    // Paths as sysfs links give them, relative to the sys root.
                    target = root;
                    for (const std::string &part : *underSys)
                        target += '/' + part;
                }
                if (!target.empty())
                    ::symlinkat(target.c_str(), dir, name);
            }
            ::close(dir);
        }
    }
}

// The socket inodes the tree's links name, for the owner search to look for.
std::vector<std::uint32_t> linkedInodes(const std::vector<Entry> &entries)
{
    std::vector<std::uint32_t> inodes{1, 42, 4294967295u};
    for (const Entry &e : entries) {
        const std::string_view t = e.content;
        if (e.kind == Entry::Link && t.substr(0, 8) == "socket:[" && t.size() > 9 && t.back() == ']') {
            std::uint32_t inode = 0;
            const auto [ptr, ec] = std::from_chars(t.data() + 8, t.data() + t.size() - 1, inode);
            if (ec == std::errc() && ptr == t.data() + t.size() - 1 && inode != 0)
                inodes.push_back(inode);
        }
    }
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    return inodes;
}

top::Options samplerOptions()
{
    const char *args[] = {"corvane-top", "-l", "0", "-u", "-n", "5", "-s", "1", "-stats",
                          "pid,command,cpu,time,threads,user,msgsent,msgrecv,sysbsd,sysmach,power,pageins,rsize,vsize"};
    return top::parseOptions(static_cast<int>(std::size(args)), args).options;
}

void checkNonNegative(const QVariantMap &map, const char *what)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it->typeId() == QMetaType::LongLong)
            FUZZ_CHECK(it->toLongLong() >= 0, "%s %s is %lld", what, qPrintable(it.key()), it->toLongLong());
    }
}

// Every reader once over the tree as it stands.
struct Readers {
    Readers(const RootedFs &proc, const RootedFs &sys, const QString &sysRoot)
        : procfs(proc), sysfs(sys), cores(proc), network(sys), disks(proc, sys), temperatures(sysRoot),
          sampler(proc, samplerOptions())
    {
        samplerOpen = sampler.open();
    }

    void read(const std::vector<std::uint32_t> &inodes, bool output)
    {
        for (const QVariant &core : cores.CPUUsageInfo()) {
            const QVariantMap shares = core.toMap();
            for (auto it = shares.constBegin(); it != shares.constEnd(); ++it) {
                const double share = it->toDouble();
                FUZZ_CHECK(std::isfinite(share) && share >= 0.0 && share <= 1.0, "core share %s is %f",
                           qPrintable(it.key()), share);
            }
        }
        network.netStatistics();
        QVariantMap snapshot;
        if (const auto list = disks.diskStatistics(snapshot)) {
            for (const QVariant &disk : *list)
                checkNonNegative(disk.toMap(), "disk");
            checkNonNegative(snapshot, "disk sum");
        }
        batteryStatus(sysfs);
        const QVariantMap temps = temperatures.SMCGetTemperatures();
        for (auto it = temps.constBegin(); it != temps.constEnd(); ++it)
            FUZZ_CHECK(std::isfinite(it->toDouble()), "temperature %s is %f", qPrintable(it.key()), it->toDouble());
        temperatures.processTemperatureStats(temps, 1);
        if (const auto fans = temperatures.SMCGetFanMove()) {
            for (const QVariant &fan : fans->value(SnapshotKeys::DataArray).toList()) {
                const QVariantMap f = fan.toMap();
                for (auto it = f.constBegin(); it != f.constEnd(); ++it)
                    if (it->typeId() == QMetaType::Double || it->typeId() == QMetaType::Float)
                        FUZZ_CHECK(std::isfinite(it->toDouble()), "fan %s is %f", qPrintable(it.key()), it->toDouble());
            }
            temperatures.processFanMoveStats(*fans, 1);
        }

        // The plain readers the ones above are made of, where they have more to say.
        std::string buffer;
        linux_sources::readSysClassPowerSupply(sysfs, buffer);
        linux_sources::readProcNetSnmp(procfs, buffer);
        net.read();

        if (samplerOpen) {
            sampler.scan(output);
            if (output) {
                std::string out;
                top::formatSample(sampler.sample(), samplerOptions(), out);
                SampleFramer framer;
                QList<QByteArray> samples = framer.append(QByteArray(out.data(), static_cast<qsizetype>(out.size())));
                if (framer.hasPending())
                    samples.append(framer.flush());
                FUZZ_CHECK(samples.size() == 1, "the sampler printed %lld samples at once",
                           static_cast<long long>(samples.size()));
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                decoder.decode(samples.front());
                FUZZ_CHECK(!decoder.hasError(), "the sampler printed bytes that are not UTF-8");
                FUZZ_CHECK(sampler.sample().rows.size() <= 5, "%zu rows for -n 5", sampler.sample().rows.size());
            }
        }
        std::vector<nettop::SocketId> sockets;
        sockets.reserve(inodes.size());
        for (const std::uint32_t inode : inodes)
            sockets.push_back({inode, inode * 7ull});
        nettop::InodeCache next;
        // Kept for this tree only, as the sampler keeps them within one run.
        KeptFiles files(procfs, KeptFiles::Reads::WholeAtOnce);
        nettop::findSocketOwners(files, sockets, owners, next);
        owners = std::move(next);
    }

    RootedFs procfs;
    RootedFs sysfs;
    CoreUsageSampler cores;
    NetworkCounters network;
    DiskCounters disks;
    TemperatureFanSampler temperatures;
    linux_sources::SysClassNet net{sysfs};
    top::Sampler sampler;
    bool samplerOpen = false;
    nettop::InodeCache owners;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [before, after] = parseTree(std::string_view(reinterpret_cast<const char *>(data), size));
    static const std::string root = privateHome() + "/tree";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root + "/proc");
    std::filesystem::create_directories(root + "/sys");
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(rootFd >= 0, "cannot open %s", root.c_str());

    makeEntries(rootFd, root, before);
    {
        Readers readers(RootedFs(root + "/proc"), RootedFs(root + "/sys"), QString::fromStdString(root + "/sys"));
        readers.read(linkedInodes(before), false);
        makeEntries(rootFd, root, after);
        std::vector<std::uint32_t> inodes = linkedInodes(before);
        const std::vector<std::uint32_t> more = linkedInodes(after);
        inodes.insert(inodes.end(), more.begin(), more.end());
        std::sort(inodes.begin(), inodes.end());
        inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
        readers.read(inodes, true);
    }
    ::close(rootFd);
    std::filesystem::remove_all(root, ec);
    return 0;
}
