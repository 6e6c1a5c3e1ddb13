#include "UserDefaults.h"

#include <QFileInfo>
#include <cstdio>

UserDefaults::UserDefaults()
    // The native format on Linux is INI text in $XDG_CONFIG_HOME/Corvane/Corvane.conf.
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Corvane"), QStringLiteral("Corvane")))
{
    checkStatus();
}

UserDefaults::UserDefaults(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
    checkStatus();
}

void UserDefaults::checkStatus()
{
    const QFileInfo file(m_settings->fileName());
    const bool unreadable = file.exists() && !file.isReadable();
    if (m_settings->status() == QSettings::NoError && !unreadable)
        return;
    m_readable = false;
    std::fprintf(stderr, "corvane: cannot read the settings file %s; using the defaults and leaving the file as it is\n",
                 qPrintable(m_settings->fileName()));
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_registered.insert(it.key(), it.value());
}

std::optional<QVariant> UserDefaults::stored(const QString &key) const
{
    if (!m_readable) {
        const auto pending = m_pending.constFind(key);
        if (pending != m_pending.constEnd())
            return *pending;
        return std::nullopt;
    }
    if (m_settings->contains(key))
        return m_settings->value(key);
    return std::nullopt;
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
    if (!m_readable) {
        m_pending.remove(key);
        return;
    }
    m_settings->remove(key);
}

void UserDefaults::write(const QString &key, const QVariant &value)
{
    // While the file could not be read, writes wait in memory: the store must not flush
    // them over the user's file on its own before the application saves.
    if (!m_readable) {
        m_pending.insert(key, value);
        return;
    }
    m_settings->setValue(key, value);
}

void UserDefaults::synchronize()
{
    if (!m_readable && m_saveReplacesUnreadable) {
        // Saving at quit replaces the unreadable file with the settings now in force.
        m_settings->clear();
        for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it)
            m_settings->setValue(it.key(), it.value());
        m_readable = true;
        m_pending.clear();
    }
    if (m_readable)
        m_settings->sync();
}
