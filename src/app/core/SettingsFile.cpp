#include "SettingsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsFile {

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    return QStringLiteral("not a regular file");
}

bool readAll(const QString &path, QByteArray &into, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    into = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Moves from to to unless to exists; false with errno set otherwise.
bool moveIntoFreeName(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename: a hard link fails the same way on an
    // existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// errno of the first folder on the way to folder that cannot be made, else 0.
int makeFolders(const QString &folder)
{
    const QStringList parts = QDir::cleanPath(QDir(folder).absolutePath()).split(u'/', Qt::SkipEmptyParts);
    QString at;
    for (const QString &part : parts) {
        at += u'/' + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat st;
        if (::stat(name.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        if (errno != ENOENT)
            return errno;
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// errno of what fails when a new file named after name is written beside it and made
// durable, else 0.
int tryWritingBeside(const QString &name)
{
    if (const int error = makeFolders(QFileInfo(name).absolutePath()))
        return error;
    // The name QSaveFile gives the new text, so a name too long for it fails here too.
    QByteArray probe = QFile::encodeName(name + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno;
    int error = 0;
    // About what a settings file takes; a full disk refuses it, at the write or the sync.
    char block[4096];
    std::memset(block, '\n', sizeof block);
    if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block))
        error = errno ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return error;
}

// How QSettings reads an INI text, as far as it decides which values it decodes as serialised
// data: the same cut into lines (a quoted text and an escaped line end go on; a ';' that does
// not begin a line ends it), and the same unescaping of a value into one text or the items of
// a list (quotes, backslash escapes, spaces trimmed). Looking at the bare text is not enough:
// "\x40Variant(" or "@V""ariant(" are decoded as "@Variant(", and "x@Variant(" is plain text.
constexpr bool iniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool iniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next line of data from pos: false at the end. equalsPos is the first '=' outside quotes,
// or -1.
bool nextIniLine(QByteArrayView data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLen, qsizetype &equalsPos)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && iniSpace(data[lineStart]))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < size) {
        const char ch = data[i];
        if (!iniSpecial(ch)) {
            ++i;
            continue;
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                // A comment line: what follows it is read as this line.
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && iniSpace(data[i]))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int octDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Whether an unescaped text is one QSettings decodes with QDataStream.
bool isSerialised(const std::u16string &text)
{
    auto startsWith = [&](std::string_view prefix) {
        return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
    };
    return (startsWith("@Variant(") || startsWith("@DateTime(")) && text.back() == u')';
}

// Whether a value, unescaped as QSettings does (one text, or a list's items), holds a text it
// decodes with QDataStream. The runs of bytes between escapes, quotes and commas go through
// one UTF-8 decoder for the whole value, as QSettings has it: a byte-order mark at the
// value's start is dropped (so it may stand before the '@'), and a sequence an escape cuts
// is finished by the next run.
bool valueIsSerialised(QByteArrayView value)
{
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    static constexpr char kNamed[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                         {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                         {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
    std::u16string item;
    std::size_t chopLimit = 0;
    bool inQuotes = false;
    bool quoted = false;
    // An escape cut off by the end of the value leaves the spaces before it.
    bool chopAtEnd = true;
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        chopLimit = item.size();
    };
    auto chopTrailingSpaces = [&] {
        while (item.size() > chopLimit && (item.back() == u' ' || item.back() == u'\t'))
            item.pop_back();
    };
    // A numeric escape: digits of base (16 or 8) from i, in 16 bits as QSettings keeps them.
    auto numeric = [&](char16_t start, int (*digit)(char), int shift) {
        char16_t code = start;
        while (i < value.size() && digit(value[i]) >= 0)
            code = static_cast<char16_t>((code << shift) + digit(value[i++]));
        item += code;
        chopLimit = item.size();
    };
    skipSpaces();
    while (i < value.size()) {
        const char ch = value[i];
        if (ch == '\\') {
            if (++i >= value.size()) {
                chopAtEnd = false;
                break;
            }
            const char code = value[i++];
            bool named = false;
            for (const auto &pair : kNamed) {
                if (code == pair[0]) {
                    item += static_cast<char16_t>(static_cast<unsigned char>(pair[1]));
                    named = true;
                    break;
                }
            }
            if (named) {
                chopLimit = item.size();
            } else if (code == 'x') {
                if (i >= value.size()) {
                    chopAtEnd = false;
                    break;
                }
                if (hexDigit(value[i]) >= 0)
                    numeric(0, hexDigit, 4);
                else
                    chopLimit = item.size();
            } else if (octDigit(code) >= 0) {
                numeric(static_cast<char16_t>(octDigit(code)), octDigit, 3);
            } else {
                // An escaped line end continues the value; any other escaped character is dropped.
                if ((code == '\n' || code == '\r') && i < value.size()) {
                    const char next = value[i];
                    if ((next == '\n' || next == '\r') && next != code)
                        ++i;
                }
                chopLimit = item.size();
            }
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces();
            if (isSerialised(item))
                return true;
            item.clear();
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            // A comma inside quotes starts a run like any other byte.
            qsizetype end = i + 1;
            while (end < value.size() && value[end] != '\\' && value[end] != '"' && value[end] != ',')
                ++end;
            const QString run = fromUtf8(value.sliced(i, end - i));
            item.append(reinterpret_cast<const char16_t *>(run.utf16()), static_cast<std::size_t>(run.size()));
            i = end;
        }
    }
    if (!quoted && chopAtEnd)
        chopTrailingSpaces();
    return isSerialised(item);
}

// Whether QSettings would decode any value of the INI text with QDataStream.
bool holdsSerialisedValue(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    qsizetype pos = 0;
    qsizetype lineStart = 0;
    qsizetype lineLen = 0;
    qsizetype equalsPos = -1;
    while (nextIniLine(text, pos, lineStart, lineLen, equalsPos)) {
        if (text[lineStart] == '[' || equalsPos < 0)
            continue; // a section's name, or a line without a value
        if (valueIsSerialised(text.sliced(equalsPos + 1, lineStart + lineLen - equalsPos - 1)))
            return true;
    }
    return false;
}

} // namespace

Kind inspect(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        // A missing folder on the way is also "nothing there yet"; saving then reports why
        // it cannot make one.
        if (errno == ENOENT || errno == ENOTDIR)
            return {Kind::Absent, {}};
        return {Kind::Other, QStringLiteral("not to be examined (%1)").arg(errorText(errno))};
    }
    if (S_ISREG(st.st_mode))
        return {Kind::Regular, {}};
    if (!S_ISLNK(st.st_mode))
        return {Kind::Other, kindName(st.st_mode)};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return {Kind::Other, QStringLiteral("a symbolic link to nothing")};
        return {Kind::Other, QStringLiteral("a symbolic link that cannot be followed (%1)").arg(errorText(errno))};
    }
    if (!S_ISREG(st.st_mode))
        return {Kind::Other, QStringLiteral("a symbolic link to %1").arg(kindName(st.st_mode))};
    return {Kind::Regular, {}};
}

QString parseHazard(const QString &path)
{
    // Settings for every title type, list size and graph window take a few KiB; a hand-made
    // list far longer than any menu shows still fits and is cut when it is read.
    constexpr qint64 MaxSettingsBytes = 16 << 20;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {}; // absent, or unreadable: QSettings reports that itself
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    QByteArray text;
    if (st.st_size > MaxSettingsBytes) {
        ::close(fd);
        return QStringLiteral("it is larger than 16 MiB");
    }
    text.resize(static_cast<qsizetype>(st.st_size));
    qsizetype have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, static_cast<size_t>(text.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += n;
    }
    ::close(fd);
    text.truncate(have);
    if (holdsSerialisedValue(text))
        return QStringLiteral("it holds a serialised value (@Variant or @DateTime), which Corvane does not write");
    return {};
}

QString brokenName(const QString &path)
{
    return path + QStringLiteral(".broken");
}

KeepAside keepAside(const QString &path)
{
    QByteArray text;
    QString error;
    if (!readAll(path, text, error))
        return {KeepAside::Failed, error};

    const QString broken = brokenName(path);
    auto existing = [&]() -> std::optional<KeepAside> {
        if (!QFileInfo::exists(broken) && !QFileInfo(broken).isSymLink())
            return std::nullopt;
        QByteArray held;
        QString ignored;
        if (inspect(broken).type == Kind::Regular && readAll(broken, held, ignored) && held == text)
            return KeepAside{KeepAside::AlreadyKept, {}};
        return KeepAside{KeepAside::OlderCopyHeld, {}};
    };
    if (const std::optional<KeepAside> held = existing())
        return *held;

    QByteArray temporary = QFile::encodeName(broken + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return {KeepAside::Failed, errorText(errno)};
    qsizetype written = 0;
    int writeError = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            writeError = errno;
            break;
        }
        written += n;
    }
    if (!writeError && ::fsync(fd) != 0)
        writeError = errno;
    if (::close(fd) != 0 && !writeError)
        writeError = errno;
    if (!writeError && !moveIntoFreeName(temporary, QFile::encodeName(broken)))
        writeError = errno;
    if (!writeError)
        return {KeepAside::Kept, {}};
    ::unlink(temporary.constData());
    // Another process may have kept its copy meanwhile.
    if (writeError == EEXIST) {
        if (const std::optional<KeepAside> held = existing())
            return *held;
    }
    return {KeepAside::Failed, errorText(writeError)};
}

QString lockName(const QString &path)
{
    return path + QStringLiteral(".lock");
}

QString writeFailureReason(const QString &path)
{
    const QFileInfo file(path);
    const QByteArray name = QFile::encodeName(path);
    if (file.exists() && ::access(name.constData(), W_OK) != 0)
        return errorText(errno);
    // QSettings makes its lock file beside the name, and the new text beside the file a
    // link leads to.
    QStringList names{file.absoluteFilePath()};
    if (file.isSymLink() && !file.canonicalFilePath().isEmpty())
        names << file.canonicalFilePath();
    for (const QString &beside : names) {
        if (const int error = tryWritingBeside(beside))
            return errorText(error);
    }
    return QStringLiteral("the file could not be written");
}

} // namespace SettingsFile
