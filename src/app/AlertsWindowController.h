#pragma once

#include <QObject>

#include <functional>
#include <memory>

class AlertMonitor;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;
class TopMonitor;

namespace Ui {
class AlertsWindow;
}

// The "Alerts…" window (the form AlertsWindow.ui): every rule with its switch, its text,
// the current value of its reading and whether it stands fired; rules that did not parse
// or name a reading this machine lacks are listed with the reason. Add, Change and Remove
// act on the name and rule fields and the selected row; each change is put in force and
// saved at once.
class AlertsWindowController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(AlertsWindowController)

public:
    // save writes the settings file after a change.
    AlertsWindowController(AlertMonitor &alerts, const TopMonitor &monitor, std::function<void()> save,
                           QObject *parent = nullptr);
    ~AlertsWindowController() override;

    void showWindow();
    QWidget *window() const { return m_window.get(); }

    // Fills the table from the rules in force and their readings now.
    void refresh();
    // The buttons' work; false (with the reason in the message line) when refused.
    bool addRule();
    bool changeRule();
    bool removeRule();
    void setRuleEnabled(int row, bool on);

    QTableWidget *ruleTable() const;
    QLineEdit *nameEdit() const;
    QLineEdit *ruleEdit() const;
    QLabel *messageLabel() const;

private:
    bool apply(int row, bool adding);
    void fillEdits();

    AlertMonitor &m_alerts;
    const TopMonitor &m_monitor;
    std::function<void()> m_save;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Ui::AlertsWindow> m_ui;
    bool m_filling = false;
};
