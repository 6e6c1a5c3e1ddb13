#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Desktop entry files (*.desktop, the freedesktop.org format): reading the "[Desktop Entry]"
// group, and the Exec key's quoting both ways.
namespace DesktopEntry {

struct Parsed {
    // The keys of the "[Desktop Entry]" group with their values unescaped (\s \n \t \r \\);
    // a key given twice keeps its first value.
    QHash<QString, QString> values;
    // False when the text is no valid entry: not UTF-8, no "[Desktop Entry]" as its first
    // group, or a line that is neither a comment, a group header nor Key=Value. What could be
    // read is in values all the same, for readers that take what they find.
    bool wellFormed = false;
};

Parsed parse(QByteArrayView text);

// The arguments of an Exec value (already unescaped, as parse() gives it): words split at
// blanks, double-quoted words taken whole with \" \` \$ \\ inside them, "%%" read as "%" and
// the field codes (%f, %U …) left out. Nothing when a quote is not closed.
std::optional<QStringList> execArguments(const QString &exec);

// One argument written so that execArguments() gives it back: quoted when it holds a blank
// or another reserved character, "%" doubled.
QString quoteExecArgument(const QString &argument);

// A value as the file holds it: backslash, newline, tab and carriage return escaped, and a
// leading blank as \s.
QString escapeValue(const QString &value);

} // namespace DesktopEntry
