#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// Writable copies of the hwmon fixture trees, for tests that take chips away, change a
// reading or renumber the class entries.
namespace hwmontest {

namespace fs = std::filesystem;

inline std::string fixture(const char *relative)
{
    return corvane::test::fixturePath(QString::fromUtf8(relative)).toStdString();
}

class TempTree {
public:
    TempTree()
    {
        char name[] = "/tmp/corvane-hwmon-XXXXXX";
        const char *made = ::mkdtemp(name);
        EXPECT_NE(made, nullptr);
        m_path = made ? made : name;
    }
    explicit TempTree(const std::string &fixtureTree)
        : TempTree()
    {
        fs::copy(fixtureTree, m_path, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ~TempTree()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const fs::path &path() const { return m_path; }
    std::string root() const { return m_path.string(); }

    // The chip's folder behind class/hwmon/<entry>.
    fs::path chipDir(const std::string &entry) const { return fs::canonical(m_path / "class/hwmon" / entry); }

    void removeEntry(const std::string &entry) const { fs::remove(m_path / "class/hwmon" / entry); }

    void write(const fs::path &relative, const std::string &content) const
    {
        std::ofstream(m_path / relative, std::ios::trunc) << content;
    }
    void writeChipFile(const std::string &entry, const std::string &file, const std::string &content) const
    {
        std::ofstream(chipDir(entry) / file, std::ios::trunc) << content;
    }

    // Gives every chip a new hwmonN, in the class folder and in its device folder, as a
    // different driver load order would.
    void renumber(const std::map<std::string, std::string> &newNames) const
    {
        const fs::path classDir = m_path / "class/hwmon";
        std::map<std::string, fs::path> targets;
        for (const auto &[from, to] : newNames) {
            const fs::path real = chipDir(from);
            const fs::path renamed = real.parent_path() / to;
            fs::rename(real, renamed);
            targets[to] = fs::relative(renamed, classDir);
            fs::remove(classDir / from);
        }
        for (const auto &[to, target] : targets)
            fs::create_directory_symlink(target, classDir / to);
    }

private:
    fs::path m_path;
};

// A temporary file that collects what is printed into it.
class CapturedStream {
public:
    CapturedStream() : m_file(std::tmpfile()) {}
    ~CapturedStream()
    {
        if (m_file)
            std::fclose(m_file);
    }
    CapturedStream(const CapturedStream &) = delete;
    CapturedStream &operator=(const CapturedStream &) = delete;

    std::FILE *file() const { return m_file; }
    std::string text() const
    {
        std::fflush(m_file);
        std::string out;
        std::rewind(m_file);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            out.append(buf, n);
        std::fseek(m_file, 0, SEEK_END);
        return out;
    }

private:
    std::FILE *m_file;
};

} // namespace hwmontest
