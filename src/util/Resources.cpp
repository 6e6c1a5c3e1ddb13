/*
 * Finds data files, icons and manual pages for a program from the folder its binary is in, and
 * parses JSON lists. A name is first turned into a checked file name, which is looked for in the
 * installed data folder and then among the embedded resources. The icon and manual lookups know
 * installed files only. The overloads without a folder use the running program's own, and nothing
 * is cached between calls.
 */
#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <utility>

namespace Resources {

namespace {

QString extensionFor(const QString &type)
{
    if (type.compare(QLatin1String("plist"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("json");
    return type;
}

#ifndef CORVANE_BIN_TO_DATA
#define CORVANE_BIN_TO_DATA "../share"
#endif

const QString resourceDirectory = QStringLiteral(":/corvane/");

// share/ under the program's prefix, as the build lays it out.
QString shareFolder(const QString &programFolder)
{
    return programFolder + QStringLiteral("/" CORVANE_BIN_TO_DATA "/");
}

QString currentProgramFolder()
{
    // applicationDirPath() needs the application object. The empty folder returned without one
    // makes dataFolder() give nothing, which leaves only the embedded copies.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

// The file name of name and type, or empty when it is no plain file name.
QString resourceFileName(const QString &name, const QString &type)
{
    // Names are plain file names; anything that reaches into other folders is not ours.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    QString fileName = name;
    const QString extension = extensionFor(type);
    // The mapped extension is what counts here, and its case matters: "Temperature" with "plist"
    // gives "Temperature.json", while "Temperature.json" stays as it is.
    if (!extension.isEmpty() && !name.endsWith(QLatin1Char('.') + extension))
        fileName += QLatin1Char('.') + extension;
    return fileName;
}

QString existingFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? path : QString();
}

QVariant parsedFile(const QString &path)
{
    QFile file(path);
    // existingFile() passes an empty path when there is no such file, so a missing list ends here
    // as an invalid value.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return propertyListFromData(file.readAll());
}

} // namespace

QString pathForResource(const QString &name, const QString &type)
{
    return pathForResource(name, type, currentProgramFolder());
}

QString pathForResource(const QString &name, const QString &type, const QString &programFolder)
{
    const QString fileName = resourceFileName(name, type);
    if (fileName.isEmpty())
        return {};
    const QString installed = dataFolder(programFolder);
    if (!installed.isEmpty()) {
        const QString path = existingFile(installed + u'/' + fileName);
        if (!path.isEmpty())
            return path;
    }
    return existingFile(resourceDirectory + fileName);
}

QString dataFolder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QFileInfo info(shareFolder(programFolder) + QStringLiteral("corvane"));
    // cleanPath() folds the step up to share by text alone, without following links:
    // "/opt/bin/../share/corvane" becomes "/opt/share/corvane".
    return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

QString installedDataFolder()
{
    return dataFolder(currentProgramFolder());
}

QVariant propertyList(const QString &name)
{
    return propertyList(name, currentProgramFolder());
}

QVariant propertyList(const QString &name, const QString &programFolder)
{
    const QString fileName = resourceFileName(name, QStringLiteral("plist"));
    if (fileName.isEmpty())
        return {};
    const QString installed = dataFolder(programFolder);
    if (!installed.isEmpty()) {
        // A successful parse decides here, while pathForResource() asks only whether the file
        // exists, so the two can settle on different copies of the same name.
        const QVariant list = parsedFile(existingFile(installed + u'/' + fileName));
        if (list.isValid())
            return list;
    }
    return parsedFile(existingFile(resourceDirectory + fileName));
}

QVariant propertyListFromData(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {};
    return document.toVariant();
}

QStringList applicationIconFiles(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QDir hicolor(shareFolder(programFolder) + QStringLiteral("icons/hicolor"));
    QList<std::pair<int, QString>> sized;
    for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only the pixel sizes ("48x48"): Qt draws no SVG without its plug-in.
        const qsizetype x = size.indexOf(u'x');
        bool ok = false;
        const int side = size.left(x).toInt(&ok);
        // Without an x, left(-1) returns the whole name, so a folder "48" would pass toInt(); x <=
        // 0 rejects it. "48x48@2" fails because "48@2" differs from "48".
        if (x <= 0 || !ok || size.mid(x + 1) != size.left(x))
            continue;
        const QString file = hicolor.filePath(size + QStringLiteral("/apps/corvane.png"));
        if (QFileInfo(file).isFile())
            sized.append({side, QDir::cleanPath(file)});
    }
    // Pairs compare by the number first, so 48 comes before 128; sorting the folder names as text
    // would reverse them.
    std::sort(sized.begin(), sized.end());
    QStringList files;
    for (const auto &entry : std::as_const(sized))
        files << entry.second;
    return files;
}

QString manualPath(const QString &language, const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    const QString manual = shareFolder(programFolder) + QStringLiteral("doc/corvane/manual/");
    QStringList pages;
    // Language names are plain words; nothing that reaches into another folder.
    if (!language.contains(u'/') && !language.contains(u'.')) {
        QString name = language;
        // "de_AT" lists the pages of de_AT and de. "en_GB" lists its own folder and stops at "en",
        // since the English pages sit in the manual's root.
        while (!name.isEmpty() && name != u"en") {
            pages << manual + name + QStringLiteral("/index.html");
            const qsizetype cut = name.lastIndexOf(u'_');
            if (cut <= 0)
                break;
            name.truncate(cut);
        }
    }
    // Added last and outside the language test, so a language that is refused or has no folder
    // still gets the English start page.
    pages << manual + QStringLiteral("index.html");
    for (const QString &page : std::as_const(pages)) {
        const QFileInfo info(page);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

} // namespace Resources
