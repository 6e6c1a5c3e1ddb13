#include "ProcessPathLookup.h"

#include "ChildProcess.h"
#include "DesktopEntryIcons.h"
#include "RootedFs.h"
#include "StringUtility.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int KillAfterMs = 2000;

QString defaultPsProgram()
{
    return QFileInfo::exists(QStringLiteral("/bin/ps")) ? QStringLiteral("/bin/ps") : QStringLiteral("ps");
}

} // namespace

ProcessPathLookup::ProcessPathLookup(QObject *parent)
    : QObject(parent)
    , m_iconProvider([](const QString &path) { return DesktopEntryIcons::shared().iconNameForProgram(path); })
    , m_psProgram(defaultPsProgram())
{
}

ProcessPathLookup::~ProcessPathLookup()
{
    ChildProcess::endChildren(this, KillAfterMs);
}

QVariant ProcessPathLookup::pathForPID(const QString &pid)
{
    return dataForPID(pid, QStringLiteral("path"));
}

QVariant ProcessPathLookup::iconForPID(const QString &pid)
{
    return dataForPID(pid, QStringLiteral("icon"));
}

QVariant ProcessPathLookup::dataForPID(const QString &pid, const QString &type)
{
    QString id = pid;
    if (id.contains(u'-')) {
        const std::optional<QString> before = StringUtility::substringTo(id, QStringLiteral("-"));
        if (!before)
            return QVariant();
        id = *before;
    }
    const auto entry = m_processPathDict.constFind(id);
    if (entry != m_processPathDict.constEnd())
        return entry->value(type);
    if (id.isEmpty())
        return QVariant();
    checkPathForPID(id);
    // Answered at once from PID/exe, or the placeholder while ps runs.
    return m_processPathDict.value(id).value(type);
}

std::optional<QString> ProcessPathLookup::executableOf(const QString &pid) const
{
    const auto decimal = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (pid.isEmpty() || pid.size() > 10 || !std::all_of(pid.cbegin(), pid.cend(), decimal))
        return std::nullopt;
    const std::string link = corvane::procFs(m_procfsRoot.toStdString()).path(pid.toStdString() + "/exe");
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // A target that fills the buffer may be cut; no real program path is that long.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    QString path = QFile::decodeName(QByteArray::fromStdString(target));
    if (!QFileInfo(path).isAbsolute())
        return std::nullopt;
    // A program replaced since it started (an upgrade) is named with this suffix; its
    // successor sits at the name without it.
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted) && !QFileInfo::exists(path))
        path.chop(deleted.size());
    return path;
}

void ProcessPathLookup::storePath(const QString &pid, QString path)
{
    // A program inside an application bundle stands for the bundle.
    if (path.contains(QStringLiteral(".app"))) {
        if (const std::optional<QString> bundle = StringUtility::substringTo(path, QStringLiteral(".app")))
            path = *bundle + QStringLiteral(".app");
    }
    QVariantMap entry{{QStringLiteral("path"), path}};
    if (QFileInfo::exists(path)) {
        const QVariant icon = m_iconProvider ? m_iconProvider(path) : QVariant();
        if (icon.isValid())
            entry.insert(QStringLiteral("icon"), icon);
    }
    m_processPathDict.insert(pid, entry);
    Q_EMIT pathFound(pid);
}

void ProcessPathLookup::checkPathForPID(const QString &pid)
{
    // The kernel's link cannot be set by the process, unlike its command line.
    if (const std::optional<QString> program = executableOf(pid)) {
        storePath(pid, *program);
        return;
    }
    // The placeholder keeps a second request from starting a second run.
    m_processPathDict.insert(pid, QVariantMap());
    ++m_runsStarted;
    auto *process = new QProcess(this);
    process->setProgram(m_psProgram);
    process->setArguments({QStringLiteral("-p"), pid, QStringLiteral("-o"), QStringLiteral("pid,command")});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QString whyNot;
    if (!ChildProcess::start(process, &whyNot)) {
        // Said once: every later lookup fails the same way.
        if (!m_warnedPs)
            std::fprintf(stderr, "corvane: cannot run ps to find the programs of processes: %s\n", qPrintable(whyNot));
        m_warnedPs = true;
        return;
    }
    connect(process, &QProcess::finished, this, [this, process] {
        readProcessPath(QString::fromUtf8(process->readAllStandardOutput()));
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        std::fprintf(stderr, "corvane: %s\n", qPrintable(process->errorString()));
        process->deleteLater();
    });
    // ps never answers this slowly. The timer is the run's child, so it goes with the run
    // instead of waiting out its interval.
    auto *deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, &QProcess::kill);
    deadline->start(30000);
}

void ProcessPathLookup::readProcessPath(const QString &answer)
{
    const std::optional<QString> body =
        StringUtility::substringFrom(StringUtility::replaceReturnCode(answer), QStringLiteral("\n"));
    if (!body)
        return;

    // Two blank-separated tokens: the ID, then the first word of the command line.
    const QString &text = *body;
    auto isSkipped = [](QChar c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; };
    qsizetype i = 0;
    auto token = [&]() -> QString {
        while (i < text.size() && isSkipped(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && text[i] != u' ')
            ++i;
        return text.mid(start, i - start);
    };
    const QString id = token();
    while (i < text.size() && text[i] == u' ')
        ++i;
    QString path = i < text.size() ? token() : QString();
    path = StringUtility::removeString(path, QStringLiteral("\n"));
    if (id.isEmpty() || path.isEmpty())
        return;
    storePath(id, path);
}
