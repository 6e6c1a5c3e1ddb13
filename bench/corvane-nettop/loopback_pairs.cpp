// Opens COUNT loopback TCP connections (127.0.0.1) inside one process, moves a little data
// over each so that the counters are not all zero, prints "ready" and then waits until it
// is killed. A stand-in for the sockets of a busy desktop in the nettop benchmark.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 50;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || listen(listener, count + 8) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::perror("listener");
        return 1;
    }
    std::vector<int> fds;
    char buf[4096];
    std::memset(buf, 'x', sizeof buf);
    for (int i = 0; i < count; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        if (c < 0 || connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            std::perror("connect");
            return 1;
        }
        const int s = accept(listener, nullptr, nullptr);
        if (s < 0) {
            std::perror("accept");
            return 1;
        }
        if (write(c, buf, sizeof buf) != sizeof buf || read(s, buf, sizeof buf) <= 0
            || write(s, buf, 1000) != 1000 || read(c, buf, sizeof buf) <= 0) {
            std::perror("transfer");
            return 1;
        }
        fds.push_back(c);
        fds.push_back(s);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
