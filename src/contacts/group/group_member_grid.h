// The wrapping grid of member cells (avatar over name) of the group details and the members
// page. A cell is a sixth of the window's width less the page padding on both sides, so the
// right pane holds fewer than six in a row.
#pragma once

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <functional>

class GroupMemberGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kAvatarSize = 80; // r
    static constexpr qreal kRowGap = 20; // r

    explicit GroupMemberGrid(QWidget *parent = nullptr);

    // `opens`: whether a tap on the member opens its profile; otherwise the tap does nothing.
    void setMembers(const QVariantList &members, std::function<bool(const QVariantMap &)> opens);
    // The add cell after the members; none removes it.
    void setAddCell(std::function<void()> onTap);

    int cellWidth() const;
    int columns() const;
    QList<QWidget *> cells() const { return m_cells; }
    QWidget *addCell() const { return m_add; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void memberTapped(const QVariantMap &member);

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *e) override;

private:
    void place();
    int cellHeight() const;

    QList<QWidget *> m_cells;
    QWidget *m_add = nullptr;
};
