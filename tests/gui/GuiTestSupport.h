#pragma once

// Widget tests need a QApplication (a QCoreApplication cannot host menus,
// widgets or tray icons). Every suite in test_gui calls ensureGuiApplication()
// before touching a widget; the first call makes the one application object.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include <functional>
#include <memory>
#include <vector>

#include "Controller.h"
#include "GuiApplication.h"
#include "MenuUtility.h"
#include "OpenedUrls.h"
#include "StatusItem.h"
#include "TopMonitor.h"
#include "UserDefaults.h"

namespace corvane::test {

// A controller whose settings live in a temporary file and that cannot start anything
// real: the samplers and ps are programs that do not exist, /proc and /sys an empty folder,
// XDG_CONFIG_HOME (where the autostart entry goes) a folder of the harness, and the desktop's
// browser a recorder.
class ControllerHarness {
public:
    // iniText, when given, is written as the settings file before the store opens it.
    explicit ControllerHarness(const QByteArray &iniText = {}, StatusItem *item = nullptr)
        : ControllerHarness(item, [&iniText](const QString &settingsFile) {
              if (iniText.isEmpty())
                  return;
              QFile file(settingsFile);
              if (file.open(QIODevice::WriteOnly))
                  file.write(iniText);
          })
    {
    }

    // prepare puts whatever the test needs where the settings file goes, before the store
    // opens it.
    ControllerHarness(StatusItem *item, const std::function<void(const QString &settingsFile)> &prepare)
    {
        ensureGuiApplication();
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        prepare(settingsFile());
        m_defaults = std::make_unique<UserDefaults>(settingsFile());
        if (!item) {
            m_ownItem = std::make_unique<StatusItem>();
            item = m_ownItem.get();
        }
        m_item = item;
        Controller::Options options;
        options.topProgram = m_dir.filePath(QStringLiteral("no-such-top"));
        options.nettopProgram = m_dir.filePath(QStringLiteral("no-such-nettop"));
        options.procfs = m_dir.filePath(QStringLiteral("empty"));
        options.sysfs = m_dir.filePath(QStringLiteral("empty"));
        QDir().mkpath(options.procfs);
        m_controller = std::make_unique<Controller>(*m_defaults, *m_item, options);
        m_controller->monitor()->processPathLookup().setPsProgram(m_dir.filePath(QStringLiteral("no-such-ps")));
    }

    ~ControllerHarness()
    {
        m_controller.reset();
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    Controller &controller() { return *m_controller; }
    StatusItem &item() { return *m_item; }
    UserDefaults &defaults() { return *m_defaults; }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Corvane.conf")); }
    QString configHome() const { return m_dir.filePath(QStringLiteral("config")); }
    QString autostartFolder() const { return configHome() + QStringLiteral("/autostart"); }
    // The files the controller had the desktop open.
    const QList<QUrl> &openedUrls() const { return m_opened.urls; }
    QByteArray settingsText() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    bool m_hadConfigHome = false;
    QByteArray m_configHome;
    OpenedUrls m_opened;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<StatusItem> m_ownItem;
    StatusItem *m_item = nullptr;
    std::unique_ptr<Controller> m_controller;
};

// The two ways a running application is asked to quit: the session's SIGTERM (QuitOnSignal
// must be installed) and the menu's Quit entry.
struct QuitWay {
    const char *name;
    std::function<void(Controller &)> quit;
};

inline const std::vector<QuitWay> &quitWays()
{
    static const std::vector<QuitWay> ways = {
        {"the session sends SIGTERM", [](Controller &) { ::raise(SIGTERM); }},
        {"the Quit entry", [](Controller &controller) {
             std::unique_ptr<QAction> entry(MenuUtility::newItem(QStringLiteral("Quit"), QStringLiteral("terminate")));
             controller.performAction(entry.get());
         }},
    };
    return ways;
}

// Asks to quit once the event loop runs and runs it until the application quits; false when
// the request never ended the loop (a watchdog ends it instead of hanging the suite).
inline bool quitAndRun(Controller &controller, const QuitWay &way)
{
    QTimer::singleShot(0, &controller, [&way, &controller] { way.quit(controller); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(20000);
    QCoreApplication::exec();
    return !timedOut;
}

} // namespace corvane::test
