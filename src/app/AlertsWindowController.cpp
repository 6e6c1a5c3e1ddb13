/*
 * Shows the alert monitor's rules in a table and writes changes back to it. Table rows and rules
 * share one index, which is also the index used to ask whether a rule is firing. A change works on
 * a copy of the rule list, hands the whole list to the monitor, calls the save callback and then
 * refills the table. Filling the table sets off the same signals as the user's clicks, so
 * m_filling marks that time and the handlers ignore what arrives during it.
 */
#include "AlertsWindowController.h"

#include "AlertMonitor.h"
#include "LocalizedString.h"
#include "TopMonitor.h"
#include "ui_AlertsWindow.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

using LocalizedString::localized;

// The values serve as column indexes of the table, so their order has to match the columns in the
// form.
enum Column { OnColumn, NameColumn, RuleColumn, NowColumn, StateColumn };

// Names become keys of the settings file: a slash would make a group of its own.
bool usableName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name.trimmed() == name;
}

} // namespace

// Both the alert monitor and the top monitor are held by reference and must outlive this object.
AlertsWindowController::AlertsWindowController(AlertMonitor &alerts, const TopMonitor &monitor,
                                               std::function<void()> save, QObject *parent)
    : QObject(parent)
    , m_alerts(alerts)
    , m_monitor(monitor)
    , m_save(std::move(save))
    , m_window(std::make_unique<QWidget>())
    , m_ui(std::make_unique<Ui::AlertsWindow>())
{
    // Creates the widgets, so it has to run before anything below reaches through m_ui.
    m_ui->setupUi(m_window.get());
    m_window->setWindowTitle(localized(QStringLiteral("Alerts")));
    m_ui->ruleTable->horizontalHeader()->setSectionResizeMode(RuleColumn, QHeaderView::Stretch);
    m_ui->ruleTable->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    connect(m_ui->addButton, &QPushButton::clicked, this, &AlertsWindowController::addRule);
    connect(m_ui->changeButton, &QPushButton::clicked, this, &AlertsWindowController::changeRule);
    connect(m_ui->removeButton, &QPushButton::clicked, this, &AlertsWindowController::removeRule);
    connect(m_ui->closeButton, &QPushButton::clicked, m_window.get(), &QWidget::close);
    connect(m_ui->ruleTable, &QTableWidget::itemSelectionChanged, this, &AlertsWindowController::fillEdits);
    // Setting a cell's text or check mark from code emits this signal too. Without the m_filling
    // test, refresh() would be taken for a click on the switch.
    connect(m_ui->ruleTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_filling && item->column() == OnColumn)
            setRuleEnabled(item->row(), item->checkState() == Qt::Checked);
    });
    // The values shown follow the snapshots while the window is open.
    connect(&m_monitor, &TopMonitor::topDictChanged, this, [this] {
        // A hidden window skips the work; showWindow() refreshes before showing and so catches up.
        if (m_window->isVisible())
            refresh();
    });
    refresh();
}

// Defined here because destroying m_ui needs the complete Ui::AlertsWindow, which the header only
// declares.
AlertsWindowController::~AlertsWindowController() = default;

QTableWidget *AlertsWindowController::ruleTable() const { return m_ui->ruleTable; }
QLineEdit *AlertsWindowController::nameEdit() const { return m_ui->nameEdit; }
QLineEdit *AlertsWindowController::ruleEdit() const { return m_ui->ruleEdit; }
QLabel *AlertsWindowController::messageLabel() const { return m_ui->messageLabel; }

void AlertsWindowController::showWindow()
{
    refresh();
    m_window->show();
    // Brings the window forward when it is already open behind others, where show() alone changes
    // nothing.
    m_window->raise();
    m_window->activateWindow();
}

void AlertsWindowController::refresh()
{
    // Stays set until the current cell has been restored below, since that step can emit a
    // selection change as well.
    m_filling = true;
    const QList<AlertRule> &rules = m_alerts.rules();
    QTableWidget *table = m_ui->ruleTable;
    const int selected = table->currentRow();
    table->setRowCount(int(rules.size()));
    for (int row = 0; row < rules.size(); ++row) {
        const AlertRule &rule = rules[row];
        // Cells are created once and reused by later refreshes; setItem() gives them to the table,
        // which deletes them.
        auto cell = [&](int column) {
            QTableWidgetItem *item = table->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                table->setItem(row, column, item);
            }
            return item;
        };
        QTableWidgetItem *on = cell(OnColumn);
        // Leaves out the editable flag, so this cell offers its check box but no text editor.
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
        cell(NameColumn)->setText(rule.name);
        cell(RuleColumn)->setText(rule.isValid() ? rule.toText() : rule.text);

        const std::optional<double> value = rule.currentValue(m_monitor);
        cell(NowColumn)->setText(value ? rule.valueText(*value) : QStringLiteral("—"));
        // The first matching case wins. A rule that did not parse comes first, and a missing
        // reading is named even when the rule is off. While the monitor's dictionary is still
        // empty a missing value proves nothing, so the rule then shows its ordinary state.
        QString state;
        if (!rule.isValid())
            state = localized(QStringLiteral("Not used: %1")).arg(rule.error);
        else if (!value && !m_monitor.topDict().isEmpty())
            state = localized(QStringLiteral("No such reading on this machine"));
        else if (!rule.enabled)
            state = localized(QStringLiteral("Off"));
        else if (m_alerts.isFiring(row))
            state = localized(QStringLiteral("Fired"));
        else
            state = localized(QStringLiteral("Watching"));
        cell(StateColumn)->setText(state);
        // The normal colour is set explicitly because the cell is reused: a row that was red must
        // lose the colour once a valid rule stands in it.
        cell(StateColumn)->setForeground(rule.isValid() ? table->palette().text() : QBrush(Qt::red));
    }
    // After the last row is removed the old index may be past the end, and nothing is restored
    // then. As m_filling is still set, fillEdits() does not run, so text being typed survives the
    // periodic refreshes.
    if (selected >= 0 && selected < table->rowCount())
        table->setCurrentCell(selected, NameColumn);
    m_filling = false;
}

void AlertsWindowController::fillEdits()
{
    const int row = m_ui->ruleTable->currentRow();
    if (m_filling || row < 0 || row >= m_alerts.rules().size())
        return;
    const AlertRule &rule = m_alerts.rules()[row];
    m_ui->nameEdit->setText(rule.name);
    QString text = rule.isValid() ? rule.toText() : rule.text;
    // The edit field shows the rule without its mark because the check box carries the switch; 4
    // is the length of "off:".
    if (text.startsWith(QLatin1String("off:")))
        text = text.mid(4).trimmed();
    m_ui->ruleEdit->setText(text);
    m_ui->messageLabel->setText(rule.isValid() ? QString() : rule.error);
}

// Nothing is changed until the name, its uniqueness and the rule text have all passed. With adding
// set, row is not used as an index and may be -1.
bool AlertsWindowController::apply(int row, bool adding)
{
    const QString name = m_ui->nameEdit->text().trimmed();
    if (!usableName(name)) {
        m_ui->messageLabel->setText(localized(QStringLiteral("A rule needs a name without / or \\.")));
        return false;
    }
    QList<AlertRule> rules = m_alerts.rules();
    for (int i = 0; i < rules.size(); ++i) {
        // When changing, the row itself is left out of the comparison, so a rule can keep its name
        // while its text changes.
        if (rules[i].name == name && (adding || i != row)) {
            m_ui->messageLabel->setText(localized(QStringLiteral("There is a rule named %1 already.")).arg(name));
            return false;
        }
    }
    AlertRule rule = AlertRule::parse(name, m_ui->ruleEdit->text());
    if (!rule.isValid()) {
        // Not taken: a rule typed here can be mended before it is kept.
        m_ui->messageLabel->setText(rule.error);
        return false;
    }
    if (adding) {
        rules.append(rule);
    } else {
        // The existing switch wins over an "off:" typed into the field; for an added rule the
        // typed mark counts.
        rule.enabled = rules[row].enabled;
        rules[row] = rule;
    }
    // The save callback receives no rules, so the new list has to be in force before it is called.
    m_alerts.setRules(rules);
    m_save();
    m_ui->messageLabel->clear();
    refresh();
    return true;
}

bool AlertsWindowController::addRule()
{
    return apply(-1, true);
}

bool AlertsWindowController::changeRule()
{
    const int row = m_ui->ruleTable->currentRow();
    if (row < 0 || row >= m_alerts.rules().size()) {
        m_ui->messageLabel->setText(localized(QStringLiteral("Choose the rule to change.")));
        return false;
    }
    return apply(row, false);
}

bool AlertsWindowController::removeRule()
{
    const int row = m_ui->ruleTable->currentRow();
    QList<AlertRule> rules = m_alerts.rules();
    if (row < 0 || row >= rules.size())
        return false;
    // The following rules move up by one, so the refresh leaves the same row number on the next
    // rule, if there is one. The edit fields keep their text.
    rules.removeAt(row);
    m_alerts.setRules(rules);
    m_save();
    refresh();
    return true;
}

void AlertsWindowController::setRuleEnabled(int row, bool on)
{
    QList<AlertRule> rules = m_alerts.rules();
    // Returning when the switch already stands as asked avoids a needless save.
    if (row < 0 || row >= rules.size() || rules[row].enabled == on)
        return;
    rules[row].enabled = on;
    m_alerts.setRules(rules);
    m_save();
    // This may run inside the table's itemChanged signal; m_filling keeps the refill from calling
    // back into this method.
    refresh();
}
