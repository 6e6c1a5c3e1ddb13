#pragma once

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QObject>

// Follows the XEmbed tray's manager on the X display Qt is connected to: which window owns
// the tray selection and the foreground colour it asks icons to draw in. It hears of a new
// manager (its MANAGER announcement), of the manager's end and of a change of its colours
// from the events Qt receives, so following costs nothing between changes. Without an X
// display there is no manager and nothing ever changes.
class SystemTrayWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    Q_DISABLE_COPY(SystemTrayWatch)

public:
    explicit SystemTrayWatch(QObject *parent = nullptr);
    ~SystemTrayWatch() override;

    quint32 manager() const { return m_manager; }
    // Invalid when the manager publishes no colours.
    QColor foreground() const { return m_foreground; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Asks again for the manager's property changes. Qt sets the event mask it wants on the
    // manager when it docks an icon there, which drops ours: call this once an icon is docked.
    void watchAgain();

Q_SIGNALS:
    // Another manager took over (or none is left), or the manager's colours changed.
    void changed();

private:
    void reread();

    quint32 m_manager = 0;
    QColor m_foreground;
    quint32 m_managerAtom = 0;
    quint32 m_selectionAtom = 0;
    quint32 m_colorsAtom = 0;
    bool m_filtering = false;
};
