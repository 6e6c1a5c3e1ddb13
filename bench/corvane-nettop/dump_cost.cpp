// What the kernel's TCP socket list costs per request, for the requests corvane-nettop could
// make: CPU of this thread (user and system) per dump, the datagrams and bytes it took,
// and the sockets it held. Run it beside bench/corvane-nettop/loopback_pairs 1000 to see
// which part of a listing is the walk of the connection table (a request for a state no
// socket is in), which the sockets themselves, and what each extension adds.
//
//   dump_cost [ROUNDS [PREFIX]]   (default 200 of each request, in turns; only the requests
//                                  whose names begin with PREFIX, e.g. to profile one)
//
// PAUSE_MS=1000 sleeps that long between rounds, so that each request meets the caches as
// a sampler's listing once a second does (cold), not as the one before left them.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

alignas(nlmsghdr) unsigned char buffer[32768];

struct Variant {
    const char *name;
    bool compat;          // TCPDIAG_GETSOCK with no family, else SOCK_DIAG_BY_FAMILY
    std::uint8_t family;  // for the latter
    std::uint32_t states;
    std::uint8_t ext;
    bool rejectAll;       // a filter no socket passes: the walk and the filter, no answers
};

// A socket as a lookup names it.
struct Known {
    inet_diag_sockid id;
    std::uint8_t family;
};

struct Totals {
    double userUs = 0;
    double systemUs = 0;
    double cpuNs = 0;
    std::uint64_t recvs = 0;
    std::uint64_t bytes = 0;
    std::uint64_t sockets = 0;
};

double threadNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// One dump; false when the kernel refused it. Appends the sockets to known when given.
bool dump(const Variant &v, Totals &totals, std::vector<Known> *known = nullptr)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    alignas(nlmsghdr) unsigned char request[128] = {};
    auto *h = reinterpret_cast<nlmsghdr *>(request);
    std::size_t length = 0;
    if (v.compat) {
        auto *body = reinterpret_cast<inet_diag_req *>(NLMSG_DATA(h));
        body->idiag_family = AF_UNSPEC;
        body->idiag_ext = v.ext;
        body->idiag_states = v.states;
        h->nlmsg_type = TCPDIAG_GETSOCK;
        length = NLMSG_LENGTH(sizeof *body);
    } else {
        auto *body = reinterpret_cast<inet_diag_req_v2 *>(NLMSG_DATA(h));
        body->sdiag_family = v.family;
        body->sdiag_protocol = IPPROTO_TCP;
        body->idiag_ext = v.ext;
        body->idiag_states = v.states;
        h->nlmsg_type = SOCK_DIAG_BY_FAMILY;
        length = NLMSG_LENGTH(sizeof *body);
    }
    if (v.rejectAll) {
        // One operation: "source port >= 65535" jumps past the end (reject) unless true;
        // no socket of the test has that port.
        auto *attr = reinterpret_cast<nlattr *>(request + NLMSG_ALIGN(length));
        attr->nla_type = INET_DIAG_REQ_BYTECODE;
        attr->nla_len = NLA_HDRLEN + 2 * sizeof(inet_diag_bc_op);
        auto *op = reinterpret_cast<inet_diag_bc_op *>(reinterpret_cast<unsigned char *>(attr) + NLA_HDRLEN);
        op[0].code = INET_DIAG_BC_S_GE;
        op[0].yes = 2 * sizeof(inet_diag_bc_op);
        op[0].no = 2 * sizeof(inet_diag_bc_op) + 4;
        op[1].no = 65535; // the port compared with
        length = NLMSG_ALIGN(length) + attr->nla_len;
    }
    h->nlmsg_len = static_cast<std::uint32_t>(length);
    h->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    h->nlmsg_seq = 1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, request, length, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) >= 0;
    for (bool done = !ok; !done;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ok = false;
            break;
        }
        ++totals.recvs;
        totals.bytes += static_cast<std::uint64_t>(got);
        unsigned left = static_cast<unsigned>(got);
        for (auto *m = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
            if (m->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (m->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            ++totals.sockets;
            if (known) {
                const auto *msg = static_cast<const inet_diag_msg *>(NLMSG_DATA(m));
                if (msg->idiag_inode != 0 && msg->idiag_state != 10)
                    known->push_back({msg->id, msg->idiag_family});
            }
        }
    }
    ::close(fd);
    return ok;
}

// Looks up each of known, batch requests to a message, reading the answers one datagram per
// recv or up to a batch of them per recvmmsg. False when any went unanswered.
bool lookUp(const std::vector<Known> &known, std::size_t batch, bool many, Totals &totals)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    };
    std::vector<Request> requests(batch);
    constexpr std::size_t kSlot = 1024;
    static std::vector<unsigned char> slots(64 * kSlot);
    std::vector<mmsghdr> headers(batch);
    std::vector<iovec> vectors(batch);
    bool ok = true;
    for (std::size_t begin = 0; ok && begin < known.size(); begin += batch) {
        const std::size_t count = std::min(batch, known.size() - begin);
        std::memset(requests.data(), 0, count * sizeof(Request));
        for (std::size_t i = 0; i < count; ++i) {
            Request &r = requests[i];
            r.header.nlmsg_len = sizeof(Request);
            r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
            r.header.nlmsg_flags = NLM_F_REQUEST;
            r.header.nlmsg_seq = static_cast<std::uint32_t>(i + 1);
            r.body.sdiag_family = known[begin + i].family;
            r.body.sdiag_protocol = IPPROTO_TCP;
            r.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
            r.body.idiag_states = ~0u;
            r.body.id = known[begin + i].id;
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, requests.data(), count * sizeof(Request), 0, reinterpret_cast<sockaddr *>(&kernel),
                     sizeof kernel) < 0) {
            ok = false;
            break;
        }
        std::size_t got = 0;
        while (got < count) {
            if (many) {
                const std::size_t want = std::min<std::size_t>(count - got, 64);
                for (std::size_t i = 0; i < want; ++i) {
                    vectors[i] = {slots.data() + i * kSlot, kSlot};
                    headers[i] = {};
                    headers[i].msg_hdr.msg_iov = &vectors[i];
                    headers[i].msg_hdr.msg_iovlen = 1;
                }
                const int n = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(want), MSG_DONTWAIT, nullptr);
                ++totals.recvs;
                if (n <= 0)
                    break;
                for (int i = 0; i < n; ++i)
                    totals.bytes += headers[static_cast<std::size_t>(i)].msg_len;
                got += static_cast<std::size_t>(n);
            } else {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                ++totals.recvs;
                if (n <= 0)
                    break;
                totals.bytes += static_cast<std::uint64_t>(n);
                // Count the answers the datagram holds.
                unsigned left = static_cast<unsigned>(n);
                for (auto *m = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left))
                    ++got;
            }
        }
        totals.sockets += got;
        ok = got == count;
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string_view only = argc > 2 ? argv[2] : "";
    const auto chosen = [only](const char *name) { return std::string_view(name).substr(0, only.size()) == only; };
    constexpr std::uint8_t info = 1u << (INET_DIAG_INFO - 1);
    constexpr std::uint32_t listed = 0xffeu & ~(1u << 6); // ESTABLISHED..CLOSING but TIME_WAIT
    const std::vector<Variant> variants = {
        {"listeners only (compat, INFO)", true, 0, 1u << 10, info, false},
        {"walk only (SYN_SENT, none)", true, 0, 1u << 2, info, false},
        {"walk, every socket filtered out", true, 0, listed, info, true},
        {"all, no extension", true, 0, listed, 0, false},
        {"all, INFO (compat, both families)", true, 0, listed, info, false},
        {"all, INFO (v2, AF_INET only)", false, AF_INET, listed, info, false},
        {"all, INFO (v2, no family)", false, AF_UNSPEC, listed, info, false},
    };
    std::vector<Known> known;
    Totals ignored;
    dump(variants[4], ignored, &known);
    struct Lookups {
        const char *name;
        std::size_t batch;
        bool many;
    };
    const std::vector<Lookups> lookups = {
        {"lookups, 32 a message, recv", 32, false},
        {"lookups, 32 a message, recvmmsg", 32, true},
        {"lookups, 64 a message, recvmmsg", 64, true},
    };
    std::vector<Totals> totals(variants.size() + lookups.size());
    std::vector<bool> refused(totals.size(), false);
    const char *pauseText = std::getenv("PAUSE_MS");
    const long pauseMs = pauseText ? std::atol(pauseText) : 0;
    for (int r = 0; r < rounds; ++r) {
        if (pauseMs > 0) {
            const timespec pause{pauseMs / 1000, pauseMs % 1000 * 1000000};
            ::nanosleep(&pause, nullptr);
        }
        for (std::size_t i = 0; i < lookups.size(); ++i) {
            if (!chosen(lookups[i].name))
                continue;
            Totals &t = totals[variants.size() + i];
            rusage before{};
            ::getrusage(RUSAGE_THREAD, &before);
            const double start = threadNs();
            if (!lookUp(known, lookups[i].batch, lookups[i].many, t))
                refused[variants.size() + i] = true;
            t.cpuNs += threadNs() - start;
            rusage after{};
            ::getrusage(RUSAGE_THREAD, &after);
            t.userUs += static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1e6
                + static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec);
            t.systemUs += static_cast<double>(after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e6
                + static_cast<double>(after.ru_stime.tv_usec - before.ru_stime.tv_usec);
        }
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (refused[i] || !chosen(variants[i].name))
                continue;
            rusage before{};
            ::getrusage(RUSAGE_THREAD, &before);
            const double start = threadNs();
            if (!dump(variants[i], totals[i]))
                refused[i] = true;
            totals[i].cpuNs += threadNs() - start;
            rusage after{};
            ::getrusage(RUSAGE_THREAD, &after);
            auto us = [](const timeval &a, const timeval &b) {
                return static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_usec - a.tv_usec);
            };
            totals[i].userUs += us(before.ru_utime, after.ru_utime);
            totals[i].systemUs += us(before.ru_stime, after.ru_stime);
        }
    }
    std::printf("%-36s %9s %8s %8s %8s %9s %8s\n", "request", "CPU ms", "user ms", "sys ms", "recvs",
                "KiB", "sockets");
    for (std::size_t i = 0; i < totals.size(); ++i) {
        const char *name = i < variants.size() ? variants[i].name : lookups[i - variants.size()].name;
        if (refused[i]) {
            std::printf("%-36s refused or unanswered\n", name);
            continue;
        }
        const Totals &t = totals[i];
        if (!chosen(name))
            continue;
        std::printf("%-36s %9.3f %8.3f %8.3f %8.1f %9.1f %8.0f\n", name, t.cpuNs / rounds / 1e6,
                    t.userUs / rounds / 1e3, t.systemUs / rounds / 1e3, double(t.recvs) / rounds,
                    double(t.bytes) / rounds / 1024, double(t.sockets) / rounds);
    }
    return 0;
}
