#include "MenuNode.h"

#include "MenuUtility.h"

#include <QVarLengthArray>
#include <QAction>
#include <QFontDatabase>
#include <QHash>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidgetAction>

#include <utility>

MenuNode MenuNode::item(const QString &title, const MenuEntry &meaning)
{
    MenuNode node;
    node.text = MenuUtility::escaped(title);
    node.entry = meaning;
    return node;
}

MenuNode MenuNode::item(const QString &title, MenuAction action, int tag)
{
    return item(title, MenuEntry{action, tag, {}, 0});
}

MenuNode MenuNode::separator()
{
    MenuNode node;
    node.kind = Kind::Separator;
    return node;
}

MenuNode &MenuNode::submenu(const QString &title)
{
    hasSubmenu = true;
    submenuTitle = title;
    return *this;
}

MenuNode &MenuNode::add(MenuNode child)
{
    children.append(std::move(child));
    return children.last();
}

namespace {

// A QWidgetAction deletes the widgets it made. This entry lends the owner's one width view
// to the menu and takes it back when the menu lets go, so the view outlives every build.
class WidthSliderAction final : public QWidgetAction {
public:
    explicit WidthSliderAction(QWidget *view)
        : QWidgetAction(nullptr)
        , m_view(view)
    {
    }

    ~WidthSliderAction() override
    {
        // Run our deleteWidget before QWidgetAction's destructor deletes what it handed out.
        if (m_view)
            releaseWidget(m_view);
    }

protected:
    QWidget *createWidget(QWidget *parent) override
    {
        if (!m_view)
            return nullptr;
        m_view->setParent(parent);
        m_lentTo = parent;
        return m_view;
    }

    void deleteWidget(QWidget *widget) override
    {
        // Another build may have borrowed the view since; leave it where it is then.
        if (!widget || widget != m_view || !m_lentTo || widget->parentWidget() != m_lentTo)
            return;
        widget->hide();
        widget->setParent(nullptr);
        m_lentTo = nullptr;
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_lentTo;
};

// The view of a text entry. The menu is rebuilt at every snapshot, and a new text laid out
// in the document each time costs a tenth of the whole build and more in the calls Qt queues
// after it, mostly for a view nobody opens: a view out of sight takes its text when it shows.
class TextView final : public QPlainTextEdit {
public:
    explicit TextView(const QString &text)
        : m_text(text)
    {
        setPlainText(text);
    }

    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        m_pending = true;
        if (isVisible())
            takeText();
    }
    const QString &text() const { return m_text; }

protected:
    void showEvent(QShowEvent *event) override
    {
        takeText();
        QPlainTextEdit::showEvent(event);
    }

private:
    void takeText()
    {
        if (std::exchange(m_pending, false))
            setPlainText(m_text);
    }

    QString m_text;
    bool m_pending = false;
};

QPlainTextEdit *textViewOf(const QAction *action)
{
    const auto *view = qobject_cast<const QWidgetAction *>(action);
    return view ? qobject_cast<QPlainTextEdit *>(view->defaultWidget()) : nullptr;
}

MenuNode::Kind kindOf(const QAction *action)
{
    if (action->isSeparator())
        return MenuNode::Kind::Separator;
    if (qobject_cast<const QWidgetAction *>(action))
        return textViewOf(action) ? MenuNode::Kind::Text : MenuNode::Kind::Width;
    return MenuNode::Kind::Entry;
}

// The name of a Qt text (MenuNodes::nameOf) into a buffer: no allocation for the common case.
using NameBuffer = QVarLengthArray<QChar, 64>;
void nameInto(QStringView qtText, NameBuffer &name)
{
    name.clear();
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        // A mark stands before the letter it marks, && for a literal &; a last & is literal.
        if (qtText.at(i) == u'&' && i + 1 < qtText.size())
            ++i;
        const QChar c = qtText.at(i);
        if (c.isDigit())
            break;
        if (c == u':' && (i + 1 == qtText.size() || qtText.at(i + 1).isSpace()))
            break;
        name.append(c);
    }
    // Figures are padded to line up ("User:  3.0%", "User: 31.0%"): the blanks before them are
    // not part of the name.
    while (!name.isEmpty() && name.last().isSpace())
        name.removeLast();
}

QString keyOf(MenuNode::Kind kind, const MenuEntry &entry, const QString *submenuTitle, const QString &text)
{
    switch (kind) {
    case MenuNode::Kind::Separator: return QStringLiteral("-");
    case MenuNode::Kind::Width: return QStringLiteral("w");
    case MenuNode::Kind::Text: return QStringLiteral("t");
    case MenuNode::Kind::Entry: break;
    }
    // Built at every build for most entries: in one allocation.
    const QString action = MenuEntry::nameOf(entry.action);
    QString key;
    key.reserve(action.size() + 16 + (submenuTitle ? submenuTitle->size() : text.size()));
    key += action;
    key += u'\x1f';
    key += QString::number(entry.tag);
    key += u'\x1f';
    if (submenuTitle) {
        key += u's';
        key += *submenuTitle;
    } else {
        NameBuffer name;
        nameInto(text, name);
        key.append(name.constData(), name.size());
    }
    return key;
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // Every build makes new icon objects; one from the theme is known by its name.
    return a.cacheKey() == b.cacheKey() || (!a.name().isEmpty() && a.name() == b.name());
}

// Takes on what the node says, touching only what differs: every change is an event that
// the exported menu hears of.
void update(QAction *action, const MenuNode &node)
{
    if (action->isVisible() != node.visible)
        action->setVisible(node.visible);
    if (node.kind == MenuNode::Kind::Separator)
        return;
    if (node.kind != MenuNode::Kind::Width && action->text() != node.text)
        action->setText(node.text);
    if (MenuUtility::entryOf(action) != node.entry)
        MenuUtility::setEntry(action, node.entry);
    if (action->isCheckable() != node.checkable)
        action->setCheckable(node.checkable);
    if (node.checkable && action->isChecked() != node.checked)
        action->setChecked(node.checked);
    if (action->isEnabled() != node.enabled)
        action->setEnabled(node.enabled);
    if (!sameIcon(action->icon(), node.icon))
        action->setIcon(node.icon);
    if (MenuUtility::isRanked(action) != node.ranked)
        action->setProperty(MenuUtility::RankedProperty, node.ranked ? QVariant(true) : QVariant());
    if (node.kind == MenuNode::Kind::Text) {
        if (auto *view = dynamic_cast<TextView *>(textViewOf(action)))
            view->setText(node.viewText);
    }
}

// Removes an entry from its menu and gives it, with its submenu, to the graveyard.
void bury(QMenu *menu, QAction *action, QObject *graveyard)
{
    menu->removeAction(action);
    if (action->parent() != menu)
        return; // not ours to keep or delete
    if (graveyard)
        action->setParent(graveyard);
    else
        MenuUtility::deleteItem(action);
}

bool sameName(QStringView a, QStringView b)
{
    NameBuffer first;
    NameBuffer second;
    nameInto(a, first);
    nameInto(b, second);
    return first == second;
}

// Whether an entry stands where a node does: the same place key, without building it.
bool samePlace(const QAction *action, const MenuNode &node)
{
    const MenuNode::Kind kind = kindOf(action);
    if (kind != node.kind)
        return false;
    if (kind != MenuNode::Kind::Entry)
        return true;
    const MenuEntry entry = MenuUtility::entryOf(action);
    if (entry.action != node.entry.action || entry.tag != node.entry.tag)
        return false;
    const QMenu *submenu = action->menu();
    if ((submenu != nullptr) != node.hasSubmenu)
        return false;
    return submenu ? MenuUtility::titleOf(submenu) == node.submenuTitle : sameName(action->text(), node.text);
}

} // namespace

namespace MenuNodes {

QString plainText(const QString &qtText)
{
    QString plain;
    plain.reserve(qtText.size());
    for (qsizetype i = 0; i < qtText.size(); ++i) {
        // A mark stands before the letter it marks, && for a literal &; a last & is literal.
        if (qtText.at(i) == u'&' && i + 1 < qtText.size())
            ++i;
        plain += qtText.at(i);
    }
    return plain;
}

QString viewText(const QAction *action)
{
    const QPlainTextEdit *view = textViewOf(action);
    if (const auto *text = dynamic_cast<const TextView *>(view))
        return text->text();
    return view ? view->toPlainText() : QString();
}

QString nameOf(const QString &qtText)
{
    NameBuffer name;
    nameInto(qtText, name);
    return QString(name.constData(), name.size());
}

QString placeKey(const QAction *action)
{
    if (!action)
        return {};
    const QMenu *submenu = action->menu();
    const QString title = submenu ? MenuUtility::titleOf(submenu) : QString();
    return keyOf(kindOf(action), MenuUtility::entryOf(action), submenu ? &title : nullptr, action->text());
}

QString placeKey(const MenuNode &node)
{
    return keyOf(node.kind, node.entry, node.hasSubmenu ? &node.submenuTitle : nullptr, node.text);
}

QAction *realize(const MenuNode &node)
{
    QAction *action = nullptr;
    switch (node.kind) {
    case MenuNode::Kind::Separator:
        action = new QAction;
        action->setSeparator(true);
        if (!node.visible)
            action->setVisible(false);
        return action;
    case MenuNode::Kind::Width:
        action = new WidthSliderAction(node.widthView);
        break;
    case MenuNode::Kind::Text: {
        auto *view = new TextView(node.viewText);
        view->setReadOnly(true);
        // The sampler lays its table out in columns of blanks; only a fixed font keeps them
        // lined up.
        view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view->setFixedSize(630, 361);
        auto *text = new QWidgetAction(nullptr);
        text->setDefaultWidget(view);
        action = text;
        action->setText(node.text);
        break;
    }
    case MenuNode::Kind::Entry:
        action = new QAction(node.text);
        break;
    }
    MenuUtility::setEntry(action, node.entry);
    if (node.checkable) {
        action->setCheckable(true);
        action->setChecked(node.checked);
    }
    if (!node.enabled)
        action->setEnabled(false);
    if (!node.icon.isNull())
        action->setIcon(node.icon);
    if (node.ranked)
        action->setProperty(MenuUtility::RankedProperty, true);
    if (!node.visible)
        action->setVisible(false);
    if (node.hasSubmenu) {
        QMenu *submenu = MenuUtility::attachSubmenu(action, node.submenuTitle);
        for (const MenuNode &child : node.children)
            MenuUtility::appendItem(submenu, realize(child));
    }
    return action;
}

void reconcile(QMenu *menu, const QList<MenuNode> &nodes, QObject *graveyard, QList<QAction *> *recycled)
{
    if (!menu)
        return;
    const QList<QAction *> before = menu->actions();
    QList<QAction *> wanted;
    wanted.reserve(nodes.size());
    auto keep = [&](QAction *action, const MenuNode &node) {
        update(action, node);
        if (node.hasSubmenu && !node.submenuLeftOut)
            reconcile(action->menu(), node.children, graveyard, recycled);
        wanted.append(action);
    };
    // A row that left long ago, of the same action, to show this node.
    auto takeRecycled = [recycled](const MenuNode &node) -> QAction * {
        if (!recycled || !node.ranked || !node.hasSubmenu || node.kind != MenuNode::Kind::Entry)
            return nullptr;
        for (qsizetype i = recycled->size() - 1; i >= 0; --i) {
            QAction *row = recycled->at(i);
            if (row->menu() && MenuUtility::entryOf(row).action == node.entry.action) {
                recycled->removeAt(i);
                return row;
            }
        }
        return nullptr;
    };

    // Mostly every entry is where it was: those are matched without building their keys.
    qsizetype same = 0;
    while (same < nodes.size() && same < before.size() && samePlace(before.at(same), nodes.at(same))) {
        keep(before.at(same), nodes.at(same));
        ++same;
    }
    // So is mostly every entry after the ones that moved (the process rows).
    qsizetype tail = 0;
    while (same + tail < nodes.size() && same + tail < before.size()
           && samePlace(before.at(before.size() - 1 - tail), nodes.at(nodes.size() - 1 - tail)))
        ++tail;
    const qsizetype nodesEnd = nodes.size() - tail;
    const qsizetype beforeEnd = before.size() - tail;
    if (same < nodesEnd || same < beforeEnd) {
        // The rest by place; siblings with the same key are told apart by their order.
        QHash<QString, QList<QAction *>> live;
        for (qsizetype i = same; i < beforeEnd; ++i)
            live[placeKey(before.at(i))].append(before.at(i));
        QHash<QString, qsizetype> used;
        for (qsizetype i = same; i < nodesEnd; ++i) {
            const MenuNode &node = nodes.at(i);
            const QString key = placeKey(node);
            const qsizetype occurrence = used[key]++;
            QList<QAction *> &candidates = live[key];
            if (QAction *action = candidates.value(occurrence)) {
                candidates[occurrence] = nullptr;
                keep(action, node);
            } else if (QAction *row = takeRecycled(node)) {
                row->setParent(menu);
                QMenu *submenu = row->menu();
                submenu->setTitle(node.submenuTitle);
                MenuUtility::keepTitle(submenu, node.submenuTitle);
                keep(row, node);
            } else {
                action = realize(node);
                action->setParent(menu);
                wanted.append(action);
            }
        }
        for (const QList<QAction *> &left : std::as_const(live)) {
            for (QAction *action : left) {
                if (action)
                    bury(menu, action, graveyard);
            }
        }
    }
    for (qsizetype i = 0; i < tail; ++i)
        keep(before.at(beforeEnd + i), nodes.at(nodesEnd + i));

    // Into the order wanted, moving only what is out of place (a new entry is out of place).
    QList<QAction *> now = menu->actions();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (now.value(i) == wanted.at(i))
            continue;
        menu->insertAction(now.value(i), wanted.at(i));
        now = menu->actions();
    }
}

} // namespace MenuNodes
