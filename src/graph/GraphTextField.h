#pragma once

#include <QLabel>
#include <QPixmap>

// A graph window's text (its title, its last value). The graph under it is redrawn at every
// snapshot, and with it every text over it; a plain label lays out and shapes its text anew
// each time, so this one keeps a text that stays (drawn once more into a buffer at its second
// paint) until the text or its look changes. A text seen once is drawn as a label draws it.
class GraphTextField final : public QLabel {
    Q_OBJECT

public:
    explicit GraphTextField(QWidget *parent = nullptr);

    // How often the text was laid out and drawn (onto the window or to be kept); for tests.
    int renders() const { return m_renders; }

    // With the width ignored (as the graph window's form has it) and one line of plain text,
    // the hints are a line's height of the font and no width: working them out from the text
    // would measure it three times at every new value.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Font, palette, style, direction and enabled state reach a widget as change events;
    // they mark what was kept stale rather than being compared at every paint.
    void changeEvent(QEvent *event) override;

private:
    bool oneLineHints() const;
    QSize lineSize() const;

    struct Look {
        QString text;
        QSize size;
        int alignment = 0;
        int margin = 0;
        qreal ratio = 1.0;
        bool operator==(const Look &) const = default;
    };
    Look lookNow() const;

    Look m_look;
    // Reused while the field keeps its size: a new value at every snapshot would otherwise
    // allocate and free a buffer each time.
    QPixmap m_drawn;
    // m_drawn holds the text of m_look.
    bool m_kept = false;
    bool m_stale = true;
    int m_renders = 0;
};
