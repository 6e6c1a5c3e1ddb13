#include "UserDefaults.h"

#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void loadValues(const QSettings &settings, QVariantMap &into)
{
    into.clear();
    for (const QString &key : settings.allKeys())
        into.insert(key, settings.value(key));
}

// What this process last found a settings file to be, by its size and time.
struct Seen {
    qint64 size = -1;
    QDateTime modified;
    bool clean = true;
};

QHash<QString, Seen> &seenFiles()
{
    static QHash<QString, Seen> seen;
    return seen;
}

Seen seenNow(const QFileInfo &file, bool clean)
{
    return {file.size(), file.lastModified(), clean};
}

// QSettings reports a format error only when it parses the file, and it parses again only
// when the size or time changed since this process last read or wrote it; otherwise its
// status says nothing. What the last parse found is therefore remembered here.
bool readsCleanly(const QSettings &settings)
{
    // Sections are parsed when their keys are first asked for; a bad line shows only then.
    [[maybe_unused]] const QStringList keys = settings.allKeys();
    const QFileInfo file(settings.fileName());
    if (!file.exists())
        return settings.status() == QSettings::NoError;
    bool clean = settings.status() == QSettings::NoError && file.isReadable();
    const QString key = file.absoluteFilePath();
    const Seen now = seenNow(file, clean);
    if (clean) {
        const auto before = seenFiles().constFind(key);
        if (before != seenFiles().constEnd() && before->size == now.size && before->modified == now.modified)
            clean = before->clean;
    }
    seenFiles().insert(key, {now.size, now.modified, clean});
    return clean;
}

} // namespace

UserDefaults::UserDefaults(Access access)
    : UserDefaults(userFileName(), access)
{
}

UserDefaults::UserDefaults(const QString &fileName, Access access)
    : m_fileName(fileName)
    , m_access(access)
{
    open();
}

QString UserDefaults::userFileName()
{
    // Where QSettings' native format keeps the application's user settings on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvane/Corvane.conf");
}

void UserDefaults::open()
{
    // Checked before QSettings opens it: reading a FIFO would block the start, and a link to
    // a device would be replaced by a regular file at the first save.
    const SettingsFile::Kind kind = SettingsFile::inspect(m_fileName);
    if (kind.type == SettingsFile::Kind::Other) {
        m_state = State::Unusable;
        m_saveError = QStringLiteral("%1 is %2, not a regular file").arg(m_fileName, kind.description);
        std::fprintf(stderr, "corvane: the settings file %s is %s, not a regular file; using the defaults and leaving it alone\n",
                     qPrintable(m_fileName), qPrintable(kind.description));
        return;
    }
    const QString hazard = SettingsFile::parseHazard(m_fileName);
    if (!hazard.isEmpty()) {
        m_state = State::Unreadable;
        std::fprintf(stderr, "corvane: cannot read the settings file %s: %s; using the defaults%s\n",
                     qPrintable(m_fileName), qPrintable(hazard),
                     isReadOnly() ? " and leaving the file as it is"
                                  : qPrintable(QStringLiteral(". The file is left as it is until the settings are "
                                                              "saved, and then kept as %1")
                                                   .arg(SettingsFile::brokenName(m_fileName))));
        return;
    }
    const QSettings settings(m_fileName, QSettings::IniFormat);
    if (!readsCleanly(settings)) {
        m_state = State::Unreadable;
        if (isReadOnly())
            std::fprintf(stderr, "corvane: cannot read the settings file %s; using the defaults and leaving the file as it is\n",
                         qPrintable(m_fileName));
        else
            std::fprintf(stderr, "corvane: cannot read the settings file %s; using the defaults. The file is left as it is "
                                 "until the settings are saved, and then kept as %s\n",
                         qPrintable(m_fileName), qPrintable(SettingsFile::brokenName(m_fileName)));
        return;
    }
    loadValues(settings, m_values);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_registered.insert(it.key(), it.value());
}

std::optional<QVariant> UserDefaults::stored(const QString &key) const
{
    const auto found = m_values.constFind(key);
    if (found != m_values.constEnd())
        return *found;
    return std::nullopt;
}

QStringList UserDefaults::keysInGroup(const QString &group) const
{
    const QString prefix = group + u'/';
    QStringList keys;
    for (auto it = m_values.lowerBound(prefix); it != m_values.constEnd() && it.key().startsWith(prefix); ++it) {
        const QString rest = it.key().mid(prefix.size());
        if (!rest.contains(u'/'))
            keys << rest;
    }
    return keys;
}

bool UserDefaults::contains(const QString &key) const
{
    return stored(key).has_value();
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    return stored(key).value_or(m_registered.value(key));
}

void UserDefaults::warnBadValue(const QString &key, const QVariant &value) const
{
    std::fprintf(stderr, "corvane: setting %s has the unusable value '%s'; using its default\n", qPrintable(key),
                 qPrintable(value.toString()));
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant fallback = m_registered.value(key);
    const std::optional<QVariant> found = stored(key);
    if (!found)
        return fallback.toLongLong();
    const QVariant raw = *found;
    bool ok = false;
    const QString text = raw.toString().trimmed();
    qint64 value = text.toLongLong(&ok);
    if (!ok) {
        // A whole number written with a fraction ("3.0") still counts.
        const double d = text.toDouble(&ok);
        ok = ok && d == std::trunc(d) && std::abs(d) < 9.0e18;
        value = ok ? static_cast<qint64>(d) : 0;
    }
    if (!ok && raw.typeId() == QMetaType::Bool) {
        ok = true;
        value = raw.toBool() ? 1 : 0;
    }
    if (!ok) {
        warnBadValue(key, raw);
        return fallback.toLongLong();
    }
    return value;
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant fallback = m_registered.value(key);
    const std::optional<QVariant> found = stored(key);
    if (!found)
        return fallback.toBool();
    const QVariant raw = *found;
    const QString text = raw.toString().trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"on")
        return true;
    if (text == u"false" || text == u"no" || text == u"off" || text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        return number != 0.0;
    warnBadValue(key, raw);
    return fallback.toBool();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant fallback = m_registered.value(key);
    const std::optional<QVariant> found = stored(key);
    if (!found)
        return fallback.toDouble();
    const QVariant raw = *found;
    bool ok = false;
    const double value = raw.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        warnBadValue(key, raw);
        return fallback.toDouble();
    }
    return value;
}

QStringList UserDefaults::stringListForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (!value.isValid())
        return {};
    QStringList list;
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : value.toList())
            list << v.toString().trimmed();
    } else {
        // One element, or a comma-separated text that the store did not split.
        for (const QString &part : value.toString().split(u','))
            list << part.trimmed();
    }
    list.removeAll(QString());
    return list;
}

QStringList UserDefaults::stringListForKey(const QString &key, qsizetype limit) const
{
    QStringList list = stringListForKey(key);
    if (list.size() > limit) {
        std::fprintf(stderr, "corvane: setting %s has %lld entries, more than the %lld it can use; using the first %lld\n",
                     qPrintable(key), static_cast<long long>(list.size()), static_cast<long long>(limit),
                     static_cast<long long>(limit));
        list.resize(limit);
    }
    return list;
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    write(key, QVariant(value));
}

void UserDefaults::setBool(const QString &key, bool value)
{
    write(key, QVariant(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    write(key, QVariant(value));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    write(key, QVariant(value));
}

void UserDefaults::setList(const QString &key, const QVariantList &values)
{
    // As text, so the file holds "1, 2" rather than a serialised variant.
    QStringList texts;
    for (const QVariant &v : values)
        texts << (v.typeId() == QMetaType::Bool ? QString::fromLatin1(v.toBool() ? "true" : "false") : v.toString());
    write(key, texts);
}

void UserDefaults::removeObject(const QString &key)
{
    m_values.remove(key);
    m_changed.insert(key);
}

void UserDefaults::write(const QString &key, const QVariant &value)
{
    // Kept in memory until synchronize(): QSettings would flush a change on its own at the
    // next turn of the event loop, also over a file this store must not write.
    m_values.insert(key, value);
    m_changed.insert(key);
}

bool UserDefaults::fail(const QString &reason)
{
    m_saveError = reason;
    std::fprintf(stderr, "corvane: could not save the settings to %s: %s\n", qPrintable(m_fileName),
                 qPrintable(reason));
    return false;
}

bool UserDefaults::replaceUnreadable()
{
    using SettingsFile::KeepAside;
    const QString broken = SettingsFile::brokenName(m_fileName);
    const KeepAside kept = SettingsFile::keepAside(m_fileName);
    switch (kept.result) {
    case KeepAside::Kept:
        std::fprintf(stderr, "corvane: kept the unreadable settings file as %s\n", qPrintable(broken));
        return true;
    case KeepAside::AlreadyKept:
        return true;
    case KeepAside::OlderCopyHeld:
        // Writing now would lose this text: the one copy kept is an older one.
        return fail(QStringLiteral("the file cannot be read, and %1 already holds an earlier unreadable copy; the file "
                                   "was left as it was (move one of them away)")
                        .arg(broken));
    case KeepAside::Failed:
        break;
    }
    return fail(QStringLiteral("the file cannot be read and no copy of it could be kept as %1 (%2); the file was "
                               "left as it was")
                    .arg(broken, kept.error));
}

bool UserDefaults::writeWhole()
{
    // A new file beside the old one, moved over it: the old text is not parsed again, and
    // nothing of it is merged into the new one. A link is followed to the file it names.
    const QFileInfo info(m_fileName);
    const QString target = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString fresh = target + QStringLiteral(".new-%1").arg(QCoreApplication::applicationPid());
    QFile::remove(fresh);
    {
        QSettings settings(fresh, QSettings::IniFormat);
        for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return fail(QStringLiteral("%1; the file was left as it was").arg(SettingsFile::writeFailureReason(m_fileName)));
        }
    }
    if (info.exists())
        QFile::setPermissions(fresh, QFile::permissions(target));
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(fresh);
        return fail(QStringLiteral("%1; the file was left as it was").arg(reason));
    }
    return true;
}

bool UserDefaults::synchronize()
{
    if (isReadOnly())
        return true;
    // Said once at start; the file is never touched.
    if (m_state == State::Unusable)
        return false;
    if (m_changed.isEmpty())
        return true;
    // The changes wait in memory: the user may still mend the file.
    if (m_state == State::Unreadable && !m_saveReplacesUnreadable)
        return true;

    // The file may have been replaced since it was read.
    const SettingsFile::Kind kind = SettingsFile::inspect(m_fileName);
    if (kind.type == SettingsFile::Kind::Other) {
        m_state = State::Unusable;
        fail(QStringLiteral("it is now %1, not a regular file; it was left alone").arg(kind.description));
        return false;
    }

    // QSettings waits for as long as its lock file cannot be made; one that is no file at
    // all would hold the save, and the quit, for ever.
    const SettingsFile::Kind lock = SettingsFile::inspect(SettingsFile::lockName(m_fileName));
    if (lock.type == SettingsFile::Kind::Other)
        return fail(QStringLiteral("%1 is %2, where the lock file of a save goes; the file was left as it was")
                        .arg(SettingsFile::lockName(m_fileName), lock.description));

    // Read afresh: the file may have been mended, or broken, since the start. A file that
    // must not be parsed at all counts as unreadable without being opened by QSettings.
    bool replaced = !SettingsFile::parseHazard(m_fileName).isEmpty();
    if (!replaced) {
        QSettings settings(m_fileName, QSettings::IniFormat);
        if (!readsCleanly(settings)) {
            replaced = true;
        } else {
            for (const QString &key : std::as_const(m_changed)) {
                const auto value = m_values.constFind(key);
                if (value != m_values.constEnd())
                    settings.setValue(key, *value);
                else
                    settings.remove(key);
            }
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return fail(QStringLiteral("%1; the file was left as it was")
                                .arg(SettingsFile::writeFailureReason(m_fileName)));
            // Also what other processes saved meanwhile, merged by QSettings.
            loadValues(settings, m_values);
        }
    }
    if (replaced) {
        // The settings in force replace what could not be read, once it is kept aside.
        if (!replaceUnreadable() || !writeWhole())
            return false;
        // The store's status still holds the error of reading the old text; reading the file
        // back shows whether the new one is in place.
        const QSettings check(m_fileName, QSettings::IniFormat);
        if (!readsCleanly(check))
            return fail(QStringLiteral("%1; the file was left as it was")
                            .arg(SettingsFile::writeFailureReason(m_fileName)));
        loadValues(check, m_values);
    }
    m_state = State::Clean;
    m_changed.clear();
    m_saveError.clear();
    return true;
}
