// The home shell's split view: the current tab page in a fixed left column, and the right pane,
// the navigator in which every page opens while a user is signed in.
#pragma once

#include <QWidget>

class MyNavigator;
class RouteObserver;

class InnerPageWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kLeftColumnWidth = 550; // r
    static constexpr QRgb kDividerColor = 0xFFE0E0E0; // grey 300

    // `pageContainer`: the tab pages of the home shell (taken over).
    explicit InnerPageWidget(QWidget *pageContainer, QWidget *parent = nullptr);
    ~InnerPageWidget() override;

    // The route events of the right pane, which pages subscribe to on the desktop.
    static RouteObserver &routeObserver();

    MyNavigator *navigator() const { return m_navigator; }
    QWidget *leftColumn() const { return m_left; }

private:
    QWidget *m_left;
    MyNavigator *m_navigator;
};
