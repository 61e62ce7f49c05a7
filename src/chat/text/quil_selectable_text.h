// A read-only text with coloured links and mentions that the user can select and copy, as one
// widget (for pages that show a single text). It holds the window's one text selection.
#pragma once

#include "chat/text/painted_text.h"
#include "shell/components/quil_menu.h"

#include <QWidget>

#include <functional>

class QuilSelectableText : public QWidget {
    Q_OBJECT
public:
    // The menu shown on a right click, built for the selection at that moment.
    using MenuBuilder = std::function<QuilMenuEntries(QuilSelectableText *)>;

    explicit QuilSelectableText(
        QList<LinkElement> elements, QWidget *parent = nullptr, qreal fontSize = 28);

    void setMenuBuilder(MenuBuilder builder) { m_menuBuilder = std::move(builder); }
    const QString &text() const { return m_painted.text(); }
    // The selection while this text holds it, else empty (start == end == 0).
    int selectionStart() const;
    int selectionEnd() const;
    QString selectedText() const;
    bool hasSelectionFocus() const;
    void select(int start, int end);
    void selectAll() { select(0, int(text().size())); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QFont textFont() const;
    QPointF textPos(const QPoint &widgetPos) const;

    mutable PaintedText m_painted;
    QString m_key;
    qreal m_fontSize;
    MenuBuilder m_menuBuilder;
    int m_pressedElement = -1;
    bool m_dragging = false;
    QPoint m_pressAt;
};
