/*
 * Converts between the raw text of a desktop entry and usable values, with two layers of escaping
 * that must be undone and applied in opposite orders. On reading, parse removes the string escapes
 * from each value and leaves the Exec quoting for execArguments to split into arguments. On
 * writing, quoteExecArgument comes first for each argument and escapeValue last, over the whole
 * value. The functions share no mutable state, so each result depends only on its input.
 */
#include "DesktopEntry.h"

#include <QStringDecoder>

namespace DesktopEntry {

namespace {

const QString mainGroup = QStringLiteral("Desktop Entry");

// Key names are ASCII letters, digits and "-", with an optional [locale] after them.
bool isValidKey(QStringView key)
{
    // The brackets must close the key and hold something: in "Name[]" end is 4 and the size 6, so
    // it is refused, while "Name[d]" passes. What the brackets hold is not checked.
    qsizetype end = key.indexOf(u'[');
    if (end < 0)
        end = key.size();
    else if (!key.endsWith(u']') || end + 2 >= key.size())
        return false;
    if (end == 0)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = key[i];
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-')
            return false;
    }
    return true;
}

QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            // Not a string escape: the Exec quoting rules read it later (\" \$ …).
            out += c;
            out += next;
            break;
        }
        // Steps over the escaped character too, so an escaped backslash followed by "n" gives a
        // backslash and "n", not a newline.
        ++i;
    }
    return out;
}

bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c) || c.category() == QChar::Other_Control;
}

} // namespace

// An error clears wellFormed but does not stop the reading, so the values found are returned
// either way.
Parsed parse(QByteArrayView text)
{
    Parsed parsed;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(text);
    bool wellFormed = !decoder.hasError();
    bool sawGroup = false;
    bool inMain = false;
    for (QStringView line : QStringView(decoded).split(u'\n')) {
        // The value is cut from line, not from trimmed, so a CRLF file would otherwise leave a
        // carriage return on each value.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']')) {
                wellFormed = false;
                inMain = false;
                continue;
            }
            const QStringView name = trimmed.sliced(1, trimmed.size() - 2);
            // The main group comes first; a second one of that name is an error.
            if (!sawGroup)
                wellFormed = wellFormed && name == mainGroup;
            else if (name == mainGroup)
                wellFormed = false;
            inMain = !sawGroup && name == mainGroup;
            sawGroup = true;
            continue;
        }
        // Only the first "=" separates: "Exec=env A=b" has the value "env A=b".
        const qsizetype eq = line.indexOf(u'=');
        const QStringView key = eq < 0 ? QStringView() : line.first(eq).trimmed();
        if (!sawGroup || eq < 0 || !isValidKey(key)) {
            wellFormed = false;
            continue;
        }
        if (!inMain)
            continue;
        // Blanks go before unescaping, so a leading space written as "\s" survives.
        QStringView value = line.sliced(eq + 1);
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value = value.sliced(1);
        const QString name = key.toString();
        // The first of several equal keys wins; "Name" and "Name[de]" are different keys.
        if (!parsed.values.contains(name))
            parsed.values.insert(name, unescape(value));
    }
    parsed.wellFormed = wellFormed && sawGroup;
    return parsed;
}

// Expects a value parse has already unescaped. For example, "a b" in quotes followed by %f and --x
// gives two arguments, since a field code alone starts no word.
std::optional<QStringList> execArguments(const QString &exec)
{
    QStringList arguments;
    QString word;
    bool inWord = false; // something of the word was read: a character or a pair of quotes
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u'%' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            if (next == u'%') {
                word += u'%';
                inWord = true;
            } else if (!next.isLetter()) {
                word += c;
                word += next;
                inWord = true;
            }
            // A field code stands for files or URLs a launcher would pass; there are none.
            continue;
        }
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()
                       && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                word += exec[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            // Set at the quote itself, so an empty pair still yields an empty argument.
            inWord = true;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                arguments << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote gives no list at all, unlike an empty exec, which gives an empty one.
    if (quoted)
        return std::nullopt;
    if (inWord)
        arguments << word;
    return arguments;
}

// The inverse of execArguments for one argument: 50% $x becomes "50%% \$x", quotes included.
QString quoteExecArgument(const QString &argument)
{
    QString text = argument;
    text.replace(u'%', QStringLiteral("%%"));
    bool needsQuotes = text.isEmpty();
    for (QChar c : std::as_const(text))
        needsQuotes = needsQuotes || isReserved(c);
    if (!needsQuotes)
        return text;
    QString quotedText = QStringLiteral("\"");
    for (QChar c : std::as_const(text)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quotedText += u'\\';
        quotedText += c;
    }
    return quotedText + u'"';
}

// Only the first space needs "\s", because parse stops stripping blanks at its backslash.
QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case ' ':
            // Blanks after "=" are not part of the value.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace DesktopEntry
