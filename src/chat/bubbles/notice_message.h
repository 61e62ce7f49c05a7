// The notices of a chat drawn across the row, centred, on a coloured box: errors and warnings
// (their text through lg), tips (TipText's sentence with its links), and the unsupported-type
// notice. Lengths are logical pixels.
#pragma once

#include "shell/components/tip_text.h"

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QVariantMap>

#include <memory>
#include <optional>

class QPainter;

class NoticeMessage {
public:
    enum class Kind { error, waring, tip, unknown };

    static constexpr QRgb kErrorGround = 0xB4F44336;
    static constexpr QRgb kWaringGround = 0xB4FF9800;
    static constexpr QRgb kTipGround = 0x0A000000;
    static constexpr QRgb kTipText = 0xFF666666;
    static constexpr QRgb kUnknownGround = 0xB42196F3;
    static constexpr QRgb kLinkColor = 0xFF2440B3;
    static constexpr int kRadius = 10;
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 4;
    static constexpr int kOuter = 8;
    static constexpr int kUnknownMargin = 10;
    static constexpr int kFontPx = 13;

    // error and waring are the error notice, tip the tip; every other type is no notice.
    static std::optional<Kind> kindOf(const QString &type);

    struct Layout {
        Kind kind = Kind::unknown;
        // The coloured box, relative to the row's notice area.
        QRect box;
        int height = 0;
        std::shared_ptr<QTextLayout> text;
        // Tips: the character ranges of the links, with what each opens.
        struct Link {
            int start = 0;
            int length = 0;
            QString target;
        };
        QList<Link> links;
    };

    static QString textOf(Kind kind, const QString &data);
    static Layout layout(Kind kind, const QString &data, int width);
    // Paints the notice with its area's top left at `origin`.
    static void paint(QPainter &p, const QPoint &origin, const Layout &layout);
    // The link under `pos` (relative to the notice area's top left), if any.
    static std::optional<QString> linkAt(const Layout &layout, const QPoint &pos);
    static QColor groundOf(Kind kind);
    static QColor textColorOf(Kind kind);
};
