// The settings-style row: icon, title (with an optional keyword highlight), subtitle, a trailing
// view and the next arrow, lit under the mouse.
#pragma once

#include "foundation/app_theme.h"

#include <QMarginsF>
#include <QWidget>
#include <functional>
#include <optional>

class HighlightLabel;
class HoverBg;

class ListCell : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *icon = nullptr;
        QString iconPath; // used when `icon` is none
        qreal iconSize = 42; // r
        std::optional<TextStyle> style; // none: the theme's medium title style
        std::optional<QColor> titleColor;
        QString keyword;
        QWidget *subtitle = nullptr;
        QWidget *trailing = nullptr;
        bool goNext = true;
        bool enableHover = true;
        std::function<void()> onTap;
        std::optional<QMarginsF> padding; // r; none: 30 r left and right, 10 r top and bottom
        QWidget *topLineWidget = nullptr;
        QWidget *bottomLineWidget = nullptr;
        std::optional<qreal> bottomLineHeight; // r; used when `bottomLineWidget` is none
    };

    // A compact row: 12 px lower than a standard list row.
    static constexpr int kRowHeight = 44;
    static constexpr int kRowHeightWithSubtitle = 60;
    static constexpr int kTitleGap = 16;

    ListCell(const QString &title, const Options &options, QWidget *parent = nullptr);
    explicit ListCell(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    const Options &options() const { return m_options; }
    HoverBg *row() const { return m_row; }
    HighlightLabel *titleLabel() const { return m_titleLabel; }
    // The leading view (`icon`, else the `iconPath` image), or none.
    QWidget *leading() const { return m_leading; }
    QWidget *arrow() const { return m_arrow; }
    QWidget *bottomSpace() const { return m_bottomSpace; }

private:
    QString m_title;
    Options m_options;
    HoverBg *m_row = nullptr;
    HighlightLabel *m_titleLabel = nullptr;
    QWidget *m_leading = nullptr;
    QWidget *m_arrow = nullptr;
    QWidget *m_bottomSpace = nullptr;
};
