// The desktop-entry parser that gives processes their icons, and the process-path answer
// whose program it is asked about.
//
// Input: a .desktop file, then, after a NUL byte, the answer of "ps -o pid,command".
// Checked beyond "no crash": a process path taken from the answer is one non-empty line, and
// every line of the entry, written as an Exec argument, reads back as itself.

#include "FuzzQtSupport.h"

#include "DesktopEntry.h"
#include "DesktopEntryIcons.h"
#include "ProcessPathLookup.h"

#include <QDir>
#include <QFile>

using namespace corvane::fuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString dataDir = QString::fromStdString(privateHome()) + QStringLiteral("/entries");
    static const bool made = QDir().mkpath(dataDir + QStringLiteral("/applications"));
    FUZZ_CHECK(made, "cannot make %s", qPrintable(dataDir));
    const auto [entry, answer] = splitAtNul(data, size);
    {
        QFile file(dataDir + QStringLiteral("/applications/fuzz.desktop"));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                       && file.write(entry.data(), static_cast<qint64>(entry.size())) == qint64(entry.size()),
                   "cannot write the entry");
    }

    DesktopEntryIcons icons({dataDir});
    const QString text = QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    for (const QString &line : text.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        const QString value = eq < 0 ? line : line.mid(eq + 1).trimmed();
        const QString program = DesktopEntryIcons::programOfExec(value);
        icons.iconNameForProgram(program);
        icons.iconNameForProgram(value);

        // The login item names its program so; a path that does not come back is not found.
        const QString exec = DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(line));
        const DesktopEntry::Parsed written = DesktopEntry::parse((QStringLiteral("[Desktop Entry]\nExec=") + exec).toUtf8());
        const std::optional<QStringList> back = DesktopEntry::execArguments(written.values.value(QStringLiteral("Exec")));
        FUZZ_CHECK(written.wellFormed && back && *back == QStringList{line}, "'%s' was written as 'Exec=%s'",
                   qPrintable(line), qPrintable(exec));
    }

    ProcessPathLookup lookup;
    lookup.setIconProvider([&icons](const QString &path) { return icons.iconNameForProgram(path); });
    lookup.readProcessPath(QString::fromUtf8(answer.data(), static_cast<qsizetype>(answer.size())));
    const QHash<QString, QVariantMap> &found = lookup.processPathDict();
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        const QString path = it->value(QStringLiteral("path")).toString();
        FUZZ_CHECK(!it.key().isEmpty() && !path.isEmpty() && !path.contains(u'\n'),
                   "process '%s' got the path '%s'", qPrintable(it.key()), qPrintable(path));
    }
    deletePostedObjects();
    return 0;
}
