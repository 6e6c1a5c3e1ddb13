// Settings loading: the input is a Corvane.conf as a person or another program may have
// left it. It is read the way the application starts up (defaults registered, the engine's
// settings applied to an engine) and every stored key is asked for in each type.
//
// Checked beyond "no crash": reading never changes the file; the settings that reach the
// engine are within their ranges whatever the file says; a number read back is finite;
// a value saved into a file that read cleanly reads back, and a file that did not read
// cleanly is left as it was.

#include "FuzzQtSupport.h"

#include "EngineSettings.h"
#include "SettingsFile.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

using namespace corvane::fuzz;

namespace {

// The keys the application reads, besides whatever the file holds.
const QStringList kKnownKeys = {
    QStringLiteral("listMax"),       QStringLiteral("refreshSec"),          QStringLiteral("networkMax"),
    QStringLiteral("showIcon"),      QStringLiteral("checkMemory"),         QStringLiteral("sortByMemory"),
    QStringLiteral("fahrenheit"),    QStringLiteral("titleTypesToDisplay"), QStringLiteral("titleTypeToDisplay"),
    QStringLiteral("itemWidth"),     QStringLiteral("graphWindowKeys"),     QStringLiteral("toggleTitleOptionArray"),
    QStringLiteral("NotFirstLaunch"), QStringLiteral("autoLaunch"),
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureQtApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString folder = QString::fromStdString(privateHome()) + QStringLiteral("/config/Corvane");
    static const bool made = QDir().mkpath(folder);
    static const QString path = folder + QStringLiteral("/Corvane.conf");
    static std::int64_t serial = 0;
    FUZZ_CHECK(made, "cannot make %s", qPrintable(folder));
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The keys the file holds are listed from a copy: QSettings keeps what it parsed of a file
    // for the next reader of the same name, and that reader then hears of no format error,
    // so a listing of the file itself would hide from the store that it did not read cleanly.
    static const QString copy = QString::fromStdString(privateHome()) + QStringLiteral("/keys.conf");
    for (const QString &name : {path, copy}) {
        QFile file(name);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(),
                   "cannot write %s", qPrintable(name));
    }
    // The settings store keeps what it read of a file until the file's size or time
    // changes: every input gets a time of its own, so none is taken for the one before.
    ++serial;
    const timespec times[2] = {{1000000000 + serial, 0}, {1000000000 + serial, 0}};
    for (const QString &name : {path, copy})
        FUZZ_CHECK(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0) == 0,
                   "cannot set the time of %s", qPrintable(name));

    // The store does not hand QSettings a file it must not parse; neither does this check.
    // What it does hand over holds no value decoded from serialised data: such values are of
    // types no plain text, list of texts, byte array, rectangle, size or point decodes to.
    QStringList storedKeys;
    if (SettingsFile::parseHazard(copy).isEmpty()) {
        const QSettings parsed(copy, QSettings::IniFormat);
        storedKeys = parsed.allKeys();
        auto plain = [](const QVariant &value) {
            switch (value.typeId()) {
            case QMetaType::UnknownType:
            case QMetaType::QString:
            case QMetaType::QStringList:
            case QMetaType::QByteArray:
            case QMetaType::QRect:
            case QMetaType::QSize:
            case QMetaType::QPoint:
                return true;
            default:
                return false;
            }
        };
        for (const QString &key : storedKeys) {
            const QVariant value = parsed.value(key);
            const QVariantList items = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
            for (const QVariant &item : items)
                FUZZ_CHECK(plain(item), "%s was decoded from serialised data (a %s) in a file deemed safe to parse",
                           qPrintable(key), item.typeName());
        }
    }
    bool readCleanly = false;
    {
        UserDefaults defaults(path);
        readCleanly = defaults.isReadable();
        EngineSettings::registerDefaults(defaults);
        // One engine for the whole run: applying sets every setting it reads, so nothing
        // of an earlier input is left.
        static TopMonitor &monitor = *[] {
            auto *made = new TopMonitor;
            made->setTopProgram(QStandardPaths::findExecutable(QStringLiteral("true")));
            return made;
        }();
        EngineSettings::apply(defaults, monitor);
        // Applying may start or restart the sampler; without an event loop the runs are
        // waited for here. The stand-in ends at once.
        for (QProcess *process : monitor.findChildren<QProcess *>())
            process->waitForFinished(5000);
        deletePostedObjects();
        FUZZ_CHECK(monitor.listMax() >= 0 && monitor.listMax() <= 1000, "listMax %d reached the engine", monitor.listMax());
        FUZZ_CHECK(monitor.refreshSec() >= 1 && monitor.refreshSec() <= 60, "refreshSec %d reached the engine",
                   monitor.refreshSec());
        const long long networkMax = EngineSettings::networkMax(defaults);
        FUZZ_CHECK(networkMax >= 0 && networkMax <= 1000, "networkMax %lld", networkMax);

        for (const QStringList &keys : {storedKeys, kKnownKeys}) {
            for (const QString &key : keys) {
                defaults.contains(key);
                defaults.objectForKey(key);
                defaults.integerForKey(key);
                defaults.boolForKey(key);
                const double number = defaults.doubleForKey(key);
                FUZZ_CHECK(std::isfinite(number), "%s read as %f", qPrintable(key), number);
                for (const QString &item : defaults.stringListForKey(key))
                    FUZZ_CHECK(!item.isEmpty() && item == item.trimmed(), "%s holds the list item '%s'", qPrintable(key),
                               qPrintable(item));
            }
        }
    }
    deletePostedObjects();
    FUZZ_CHECK(contents(path) == input, "reading the settings changed the file");

    // A save, without the replacement the application allows itself at quit.
    bool saved = false;
    QString saveError;
    {
        UserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("listMax"), 7);
        defaults.setList(QStringLiteral("titleTypesToDisplay"), {QStringLiteral("CPU"), true});
        saved = defaults.synchronize();
        saveError = defaults.saveError();
    }
    if (readCleanly) {
        UserDefaults again(path);
        // What was written, for the report of a failure.
        const QByteArray written = contents(path).left(600).toPercentEncoding(" =[]/,;@\\\"");
        FUZZ_CHECK(saved && again.integerForKey(QStringLiteral("listMax")) == 7,
                   "a saved listMax reads back as %lld (save %s%s; the file reads back %s): %s",
                   static_cast<long long>(again.integerForKey(QStringLiteral("listMax"))),
                   saved ? "reported success" : "failed: ", qPrintable(saveError),
                   again.isReadable() ? "cleanly" : "with errors", written.constData());
        FUZZ_CHECK(again.stringListForKey(QStringLiteral("titleTypesToDisplay"))
                       == QStringList({QStringLiteral("CPU"), QStringLiteral("true")}),
                   "a saved list reads back as '%s'",
                   qPrintable(again.stringListForKey(QStringLiteral("titleTypesToDisplay")).join(u'|')));
    } else {
        FUZZ_CHECK(contents(path) == input, "a file that did not read cleanly was written over");
    }
    return 0;
}
