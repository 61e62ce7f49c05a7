// A row with the round check mark in front of it (pickers, message selection). Keeps no state:
// the caller flips `checked` after the tap.
#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QPainter;

class QuilCheckBox : public QWidget {
    Q_OBJECT
public:
    QuilCheckBox(
        QWidget *child, bool checked, std::function<void()> onTap, QWidget *parent = nullptr);

    // The mark's side, and its paint into `box`, for rows painted by a delegate.
    static int markSize();
    static void paintMark(QPainter &p, const QRect &box, bool checked);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    void setMargin(const QMargins &margin);
    void setBoxMargin(const QMargins &margin);
    // Qt::AlignVCenter (pickers) or Qt::AlignTop (message selection).
    void setCrossAxisAlignment(Qt::Alignment alignment);
    // "assets/images/radio_1.png" or "assets/images/radio_0.png".
    QString markAsset() const;
    static QString markAssetOf(bool checked);
    QWidget *child() const { return m_child; }

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    class Mark;
    QHBoxLayout *m_row;
    Mark *m_mark;
    QWidget *m_child;
    std::function<void()> m_onTap;
    bool m_checked;
    bool m_pressed = false;
};
