// The popup menu model: entries (items and separators) and the menu that holds them.
#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The order is relied on: the arrow's side follows the index (0 top, 1 bottom, 2 left, 3 right).
enum class QuilMenuPosition { top, bottom, left, right };
enum class QuilMenuType { vertical, horizontal };
// The gesture on which a pop menu opens.
enum class PressType { singleClick, longPress, secondary, none };

inline constexpr QRgb kDefaultMenuBackgroundColor = 0xFFFFFFFF;
inline constexpr QRgb kDefaultMenuBorderColor = 0xFFEEEEEE;
inline constexpr QRgb kDefaultMenuTextColor = 0xFF222222;
inline constexpr QRgb kDefaultMenuHoverTextColor = 0xFF222222;
inline constexpr QRgb kDefaultMenuHoverBackgroundColor = 0xFFF5F5F5;

struct QuilMenuElement;
using QuilMenuElementPtr = std::shared_ptr<QuilMenuElement>;
using QuilMenuEntries = QList<QuilMenuElementPtr>;

struct QuilMenuElement {
    virtual ~QuilMenuElement() = default;

    std::optional<QString> title;
    // Asset path of a single-colour glyph, drawn in the entry's text colour; empty: none.
    QString icon;
    // Builds the view shown unchanged in place of the glyph (a fresh one for every showing).
    std::function<QWidget *()> image;
    std::function<void()> onTap;
    QuilMenuEntries children;
};

struct QuilMenuItem : QuilMenuElement {
    std::optional<QMarginsF> padding;

    static std::shared_ptr<QuilMenuItem> make(
        std::optional<QString> title, QString icon = {}, std::function<void()> onTap = {})
    {
        auto item = std::make_shared<QuilMenuItem>();
        item->title = std::move(title);
        item->icon = std::move(icon);
        item->onTap = std::move(onTap);
        return item;
    }
};

struct QuilMenuSeparator : QuilMenuElement {
    std::optional<QColor> color;
    std::optional<qreal> width;
    std::optional<qreal> height;

    static std::shared_ptr<QuilMenuSeparator> make(std::optional<QColor> color = {},
        std::optional<qreal> width = {}, std::optional<qreal> height = {})
    {
        auto sep = std::make_shared<QuilMenuSeparator>();
        sep->color = color;
        sep->width = width;
        sep->height = height;
        return sep;
    }
};

// A menu: its `children` are the entries shown, in order. Lengths are logical pixels, positions in
// the coordinates of the window the menu opens over.
struct QuilMenu : QuilMenuElement {
    QPointF anchorOffset;
    QSizeF anchorSize { 0, 0 };
    std::optional<QuilMenuPosition> position; // none: top
    QuilMenuType menuType = QuilMenuType::vertical;
    QMarginsF padding { 10, 10, 10, 10 };
    QMarginsF margin { 0, 0, 0, 0 };
    qreal fontSize = 13;
    qreal iconSize = 17;
    std::optional<QColor> textColor;
    std::optional<QColor> hoverTextColor;
    qreal maxWidth = 500;
    qreal itemWidth = 100;

    QuilMenuPosition shownPosition() const { return position.value_or(QuilMenuPosition::top); }
    QColor restTextColor() const
    {
        return textColor.value_or(QColor::fromRgba(kDefaultMenuTextColor));
    }
    QColor hoverColor() const
    {
        return hoverTextColor.value_or(QColor::fromRgba(kDefaultMenuHoverTextColor));
    }
};
