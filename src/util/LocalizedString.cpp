#include "LocalizedString.h"

#include "Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTranslator>

#include <atomic>
#include <memory>

namespace LocalizedString {

namespace {

const QString tableDirectory = QStringLiteral(":/corvane/i18n/");

struct Installed
{
    std::unique_ptr<QTranslator> english;
    std::unique_ptr<QTranslator> language;
    QString languageName = QStringLiteral("en");
};

Installed &installed()
{
    static Installed state;
    return state;
}

// Moves on whenever the installed tables change, so that texts looked up before are looked
// up again.
std::atomic<unsigned> tablesGeneration{0};

// A text looked up once is kept: the status menu looks up a few hundred at each rebuild,
// and each lookup converts both strings and asks every installed table. Keys are the
// program's own texts and sensor names; the cap only guards against a caller passing data.
struct LookedUp
{
    static constexpr qsizetype Cap = 4096;
    unsigned generation = ~0u;
    qsizetype size = 0;
    QHash<QString, QHash<QString, QString>> byTable;
};

// An installed table (share/corvane/translations) first, then the embedded one.
QString tablePath(const QString &language)
{
    const QString fileName = QStringLiteral("corvane_") + language + QStringLiteral(".qm");
    const QString installed = Resources::installedDataFolder();
    if (!installed.isEmpty()) {
        const QString path = installed + QStringLiteral("/translations/") + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return tableDirectory + fileName;
}

// "de-AT" tries corvane_de_AT, then corvane_de; the first table that exists wins.
QString languageWithTable(const QLocale &locale)
{
    for (const QString &ui : locale.uiLanguages()) {
        QString name = ui;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        while (!name.isEmpty()) {
            if (QFile::exists(tablePath(name)))
                return name;
            const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
            if (cut <= 0)
                break;
            name.truncate(cut);
        }
    }
    return {};
}

void uninstall(std::unique_ptr<QTranslator> &translator)
{
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
}

} // namespace

QString localized(const QString &key, const QString &table)
{
    if (key.isEmpty())
        return key;
    thread_local LookedUp cache;
    const unsigned generation = tablesGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation || cache.size >= LookedUp::Cap) {
        cache.byTable.clear();
        cache.size = 0;
        cache.generation = generation;
    }
    QHash<QString, QString> &texts = cache.byTable[table];
    const auto found = texts.constFind(key);
    if (found != texts.constEnd())
        return *found;
    const QByteArray context = table.isEmpty() ? QByteArray(defaultTable) : table.toUtf8();
    const QString text = QCoreApplication::translate(context.constData(), key.toUtf8().constData());
    texts.insert(key, text);
    ++cache.size;
    return text;
}

bool installTranslations(const QLocale &locale)
{
    if (!QCoreApplication::instance())
        return false;
    Installed &state = installed();
    const auto changed = qScopeGuard([] { tablesGeneration.fetch_add(1, std::memory_order_release); });
    uninstall(state.language);
    uninstall(state.english);
    state.languageName = QStringLiteral("en");

    auto english = std::make_unique<QTranslator>();
    if (!english->load(tablePath(QStringLiteral("en"))))
        return false;
    QCoreApplication::installTranslator(english.get());
    state.english = std::move(english);

    // Installed later means searched first, so the language overrides English key by key.
    const QString language = languageWithTable(locale);
    if (!language.isEmpty() && language != QLatin1String("en")) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(tablePath(language))) {
            QCoreApplication::installTranslator(translator.get());
            state.language = std::move(translator);
            state.languageName = language;
        }
    }
    return true;
}

QString installedLanguage()
{
    return installed().languageName;
}

} // namespace LocalizedString
