#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace corvane::nettop {

// The files a run leaves for the next one live in a folder of the user's runtime folder.
// Nothing is read from a file that another user could have written or swapped.

// $XDG_RUNTIME_DIR/corvane/NAME; empty when XDG_RUNTIME_DIR is unset or not an absolute
// path (then nothing is kept between runs).
std::string runtimeFilePath(const char *name);
// The whole file; false when it is absent, larger than maxSize, not a regular file of
// ours, or in a folder that is not ours alone.
bool readPrivateFile(const std::string &path, std::size_t maxSize, std::string &text);
// Writes text through a temporary file and a rename, mode 0600, in a folder of mode 0700
// that it creates when missing. A folder that is not ours or that others may write to is
// not used. False when nothing was written.
bool writePrivateFile(const std::string &path, const std::string &text);

// Removes the file, in a folder that is ours alone only (a link is removed as a link).
void removePrivateFile(const std::string &path);

// Pieces of the files' line format: lines of blank-separated fields, each ended by a
// newline; "key value" header lines; whole-field numbers. Each file begins with a line
// that names its format and version, then "root PROCROOT", the process file system its
// contents hold for.
namespace record_text {

// Splits off the next line; false at the end of the text, and for a last line without
// its newline (a cut-off file is a damaged one).
inline bool nextLine(std::string_view &text, std::string_view &line)
{
    if (text.empty())
        return false;
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos)
        return false;
    line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    return true;
}

// The next field of a line whose fields are separated by single blanks.
inline std::string_view nextField(std::string_view &line)
{
    const std::size_t blank = line.find(' ');
    const std::string_view field = line.substr(0, blank);
    line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    return field;
}

// "KEY VALUE" -> VALUE.
inline bool keyed(std::string_view line, std::string_view key, std::string_view &value)
{
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

template <typename T>
bool parseNumber(std::string_view text, T &out, int base = 10)
{
    if (text.empty() || (text.front() == '-' && text.size() == 1))
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

template <typename T>
void appendNumber(std::string &out, T value, int base = 10)
{
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, base);
    (void)ec;
    out.append(buf, ptr);
}

// The first two lines: the format's name and the root.
inline void appendHeader(std::string &out, std::string_view format, std::string_view procRoot)
{
    out += format;
    out += "\nroot ";
    out += procRoot;
    out += '\n';
}

// Takes the first two lines off text; false unless they name this format and a root.
inline bool takeHeader(std::string_view &text, std::string_view format, std::string &procRoot)
{
    std::string_view line;
    std::string_view value;
    if (!nextLine(text, line) || line != format || !nextLine(text, line) || !keyed(line, "root", value))
        return false;
    procRoot = std::string(value);
    return true;
}

// Hands each remaining line to parseLine; false when one does not parse, or when the text
// ends in a line without its newline.
template <typename ParseLine>
bool eachLine(std::string_view text, ParseLine &&parseLine)
{
    std::string_view line;
    while (nextLine(text, line)) {
        if (!parseLine(line))
            return false;
    }
    return text.empty();
}

} // namespace record_text

// A state file of one kind: $XDG_RUNTIME_DIR/corvane/NAME, at most maxSize bytes, parse
// reads its text and format makes it. Its contents hold for a procRoot, which as one line
// of the header may hold no line end (such a file would not read back and is not written).
template <typename State>
struct StateFile {
    const char *name;
    std::size_t maxSize;
    std::string (*format)(const State &);
    bool (*parse)(std::string_view, State &);

    // Empty without a runtime folder: then nothing is kept.
    std::string path() const { return runtimeFilePath(name); }
    // False when the file is absent, damaged, or not a private file of ours; out is then
    // left as it was.
    bool load(const std::string &path, State &out) const
    {
        std::string text;
        return readPrivateFile(path, maxSize, text) && parse(text, out);
    }
    // Written as writePrivateFile writes; false when nothing was written.
    bool save(const std::string &path, const State &state) const
    {
        if (state.procRoot.find('\n') != std::string::npos)
            return false;
        return writePrivateFile(path, format(state));
    }
};

} // namespace corvane::nettop
