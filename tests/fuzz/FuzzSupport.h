#pragma once

// Shared pieces of the fuzz targets: a private temporary home for everything a target may
// write, and a check that stops the run with a message. Plain C++: the samplers' targets
// link no Qt.

#include <sanitizer/common_interface_defs.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane::fuzz {

// A property the code promises was broken: libFuzzer keeps the input that did it. The
// message goes where the sanitizers report, which stays open when a run closes stderr
// to silence the code under test.
#define FUZZ_CHECK(condition, ...)                                                                   \
    do {                                                                                             \
        if (!(condition))                                                                            \
            ::corvane::fuzz::checkFailed(__FILE__, __LINE__, #condition, __VA_ARGS__);               \
    } while (false)

[[noreturn]] __attribute__((format(printf, 4, 5))) inline void checkFailed(const char *file, int line,
                                                                          const char *condition,
                                                                          const char *format, ...)
{
    char detail[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    char message[2600];
    std::snprintf(message, sizeof message, "fuzz check failed at %s:%d: %s\n  %s", file, line, condition, detail);
    __sanitizer_report_error_summary(message);
    std::abort();
}

// A run that crashed leaves its folder (corvane-fuzz.PID.*) behind: the next run removes
// those whose process is gone.
inline void removeFoldersOfEndedRuns(const std::string &base)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "corvane-fuzz.";
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::size_t dot = name.find('.', prefix.size());
        const std::string pid = name.substr(prefix.size(), dot == std::string::npos ? 0 : dot - prefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        if (!std::filesystem::exists("/proc/" + pid, gone) && entry.is_directory(gone)
            && !entry.is_symlink(gone))
            std::filesystem::remove_all(entry.path(), gone);
    }
}

// One folder under TMPDIR for the whole run, removed at exit. The XDG folders point into it
// before anything reads them, so no target can touch the user's settings or caches.
inline const std::string &privateHome()
{
    // Never destroyed: the exit handler that removes the folder runs after static objects
    // made during its registration are gone.
    static const std::string *home = [] {
        const char *tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        removeFoldersOfEndedRuns(base);
        std::string pattern = base + "/corvane-fuzz." + std::to_string(::getpid()) + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            std::perror("corvane fuzz: mkdtemp");
            std::abort();
        }
        const auto *made = new std::string(name.data());
        for (const char *sub : {"config", "data", "cache", "runtime"})
            std::filesystem::create_directories(*made + "/" + sub);
        std::filesystem::permissions(*made + "/runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", made->c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*made + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*made + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (*made + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (*made + "/runtime").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (*made + "/data").c_str(), 1);
        // After a crash libFuzzer ends the process without exit handlers and the folder
        // stays, which a crash needs anyway; a normal end removes it.
        static const pid_t owner = ::getpid();
        std::atexit([] {
            if (::getpid() == owner) {
                std::error_code ec;
                std::filesystem::remove_all(privateHome(), ec);
            }
        });
        return made;
    }();
    return *home;
}

// Input bytes as text, up to the first NUL, and what follows it: targets that need two
// texts (two runs, two samples) cut the input there.
inline std::pair<std::string_view, std::string_view> splitAtNul(const std::uint8_t *data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char *>(data), size);
    const std::size_t nul = all.find('\0');
    if (nul == std::string_view::npos)
        return {all, {}};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

// A command line of the input's lines, one word a line after the program's name, of at
// most maxWords words in all: what the samplers' option parsers are given.
class LineCommandLine {
public:
    LineCommandLine(const char *program, std::string_view text, std::size_t maxWords)
    {
        m_words.emplace_back(program);
        while (!text.empty() && m_words.size() < maxWords) {
            const std::size_t nl = text.find('\n');
            m_words.emplace_back(text.substr(0, nl));
            text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        }
        for (const std::string &word : m_words)
            m_argv.push_back(word.c_str());
        m_argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_words.size()); }
    const char *const *argv() const { return m_argv.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<const char *> m_argv;
};

} // namespace corvane::fuzz
