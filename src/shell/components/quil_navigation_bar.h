// The bar at the top of every page: leading, middle and trailing slots, and by default a back
// arrow with an unread badge when the page has a page below it in its navigator.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

class MyNavigator;

class QuilNavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kSidePadding = 16;
    static constexpr qreal kBackIconSize = 20;
    static constexpr QRgb kDefaultBadgeColor = 0xFFF44336;

    struct Options {
        QWidget *leading = nullptr; // none: the back button rule
        QWidget *middle = nullptr; // none: the page's title, when it has one
        QWidget *trailing = nullptr;
        std::optional<QColor> backgroundColor; // none: the theme's bar colour
        bool showBorder = true;
        int badgeCount = 0;
        QColor badgeColor = QColor::fromRgba(kDefaultBadgeColor);
        bool transitionBetweenRoutes = true;
    };

    // `page`: the page the bar stands on (its navigator decides the back arrow).
    QuilNavigationBar(QWidget *page, const Options &options);
    explicit QuilNavigationBar(QWidget *page);

    // The default leading view is shown: the page lies above another page of its navigator.
    bool showsBack() const;
    // The back button (null when a leading view was given).
    QWidget *backButton() const;
    // The badge text beside the arrow, "" when none shows.
    QString badgeText() const;
    void setBadgeCount(int count);
    void setTitle(const QString &title);
    // What the back button does: pops the page, honouring its veto.
    void back();

    QSize sizeHint() const override;

protected:
    // A slot view whose size hint changed (a button's new text) is placed again.
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    class BackButton;
    void refresh();
    void place();
    MyNavigator *navigator() const;
    int pageIndex() const;

    QPointer<QWidget> m_page;
    Options m_options;
    BackButton *m_back = nullptr;
    QWidget *m_titleLabel = nullptr;
    QPointer<MyNavigator> m_watched;
};
