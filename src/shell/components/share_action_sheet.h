// The bottom sheet of share and page actions: rows of icon buttons with a caption under each, and
// a cancel line at the foot.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

struct ShareItem {
    static constexpr int kOwnButton = 100;

    // 0–9: a built-in icon; 100: `button` is the icon.
    int index = 0;
    QString name;
    // Makes the icon of an item with index 100 (it handles its own taps).
    std::function<QWidget *()> button;
    std::function<void()> onTap;
};

struct ShareChannel {
    QList<ShareItem> items;
};

class ShareActionSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kCancelColor = 0xFF222222;
    static constexpr QRgb kCaptionColor = 0xFF999999;
    static constexpr QRgb kBarrierColor = 0x8A000000;

    ShareActionSheet(
        const QList<ShareChannel> &channels, const QString &cancelText, QWidget *parent = nullptr);

    // The built-in icon of an index ("assets/images/share_N.png"), or "" for other indexes.
    static QString builtInIcon(int index);

    // Opens as a modal bottom sheet over the page of `context` through the UI facade; returns at
    // once. (Not `show`: that would hide QWidget::show.)
    void showSheet(QWidget *context = nullptr);
    // Closes the sheet (after an item's tap, on the cancel line, or a tap outside).
    void close();

    QWidget *sheet() const { return m_sheet; }
    QWidget *cancelLine() const { return m_cancel; }
    // The tappable views of the items, in order (rows top to bottom, items left to right).
    QList<QWidget *> itemViews() const { return m_items; }
    QList<QWidget *> rowViews() const { return m_rows; }
    bool isClosed() const { return m_closed; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QWidget *m_sheet;
    QWidget *m_cancel;
    QList<QWidget *> m_items;
    QList<QWidget *> m_rows;
    bool m_pressedOutside = false;
    bool m_closed = false;
};
