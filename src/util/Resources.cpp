#include "Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QJsonDocument>
#include <QJsonParseError>

namespace Resources {

namespace {

const QString resourceDirectory = QStringLiteral(":/corvane/");

QString extensionFor(const QString &type)
{
    if (type.compare(QLatin1String("plist"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("json");
    return type;
}

} // namespace

QString pathForResource(const QString &name, const QString &type)
{
    // Names are plain file names; anything that reaches into other folders is not ours.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    QString fileName = name;
    const QString extension = extensionFor(type);
    if (!extension.isEmpty() && !name.endsWith(QLatin1Char('.') + extension))
        fileName += QLatin1Char('.') + extension;
    const QString path = resourceDirectory + fileName;
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? path : QString();
}

QVariant propertyList(const QString &name)
{
    const QString path = pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return propertyListFromData(file.readAll());
}

QVariant propertyListFromData(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {};
    return document.toVariant();
}

QString manualPath(const QString &language, const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QString manual = programFolder + QStringLiteral("/../share/doc/corvane/manual/");
    QStringList pages;
    // Language names are plain words; nothing that reaches into another folder.
    if (!language.contains(u'/') && !language.contains(u'.')) {
        QString name = language;
        while (!name.isEmpty() && name != u"en") {
            pages << manual + name + QStringLiteral("/index.html");
            const qsizetype cut = name.lastIndexOf(u'_');
            if (cut <= 0)
                break;
            name.truncate(cut);
        }
    }
    pages << manual + QStringLiteral("index.html");
    for (const QString &page : std::as_const(pages)) {
        const QFileInfo info(page);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

} // namespace Resources
