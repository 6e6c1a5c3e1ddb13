// A stand-in sampler for tests. It takes the sampler's usual arguments unchanged (they are
// recorded, not obeyed) and is steered by the environment instead:
//   CORVANE_FEED_FILE      text to write (required)
//   CORVANE_FEED_CHUNK     bytes per write; 0 (default) writes the whole file at once
//   CORVANE_FEED_DELAY_MS  pause between writes (default 0)
//   CORVANE_FEED_START_MS  pause before the first write (default 0)
//   CORVANE_FEED_HOLD_MS   stay alive this long after the last write (default 0)
//   CORVANE_FEED_ARGS_OUT  append one line with the arguments to this file
//   CORVANE_FEED_REPEAT_FILE  after the text, write this file again and again, in the same
//                          chunks, with the pause also before each time (optional)
//   CORVANE_FEED_REPEAT    how many times (default 0: without end)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

static long envNumber(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

static void sleepMs(long ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static std::string contents(const char *file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Writes text in pieces of chunk bytes (all at once for 0) with a pause between them.
static bool writeOut(const std::string &text, long chunk, long delay)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = chunk > 0 ? std::min(static_cast<size_t>(chunk), text.size() - at) : text.size() - at;
        if (::write(STDOUT_FILENO, text.data() + at, n) != static_cast<ssize_t>(n))
            return false;
        at += n;
        if (at < text.size())
            sleepMs(delay);
    }
    return true;
}

int main(int argc, char **argv)
{
    if (const char *argsOut = std::getenv("CORVANE_FEED_ARGS_OUT")) {
        std::ofstream out(argsOut, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << (i > 1 ? " " : "") << argv[i];
        out << "\n";
    }
    const char *file = std::getenv("CORVANE_FEED_FILE");
    if (!file)
        return 2;
    const std::string text = contents(file);
    const long chunk = envNumber("CORVANE_FEED_CHUNK", 0);
    const long delay = envNumber("CORVANE_FEED_DELAY_MS", 0);
    sleepMs(envNumber("CORVANE_FEED_START_MS", 0));
    if (!writeOut(text, chunk, delay))
        return 1;
    if (const char *repeatFile = std::getenv("CORVANE_FEED_REPEAT_FILE")) {
        const std::string again = contents(repeatFile);
        const long times = envNumber("CORVANE_FEED_REPEAT", 0);
        for (long i = 0; times <= 0 || i < times; ++i) {
            sleepMs(delay);
            if (!writeOut(again, chunk, delay))
                return 1;
        }
    }
    sleepMs(envNumber("CORVANE_FEED_HOLD_MS", 0));
    return 0;
}
