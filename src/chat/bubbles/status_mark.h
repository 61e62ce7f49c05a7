// The delivery mark left of an own message's bubble, at its bottom edge: "Done", a turning ring
// while sending, the red error button that offers the resend, or an empty space 30 high.
#pragma once

#include "messaging/model/message_record.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QVariantMap>

class QPainter;

class StatusMark {
public:
    static constexpr QRgb kDoneGrey = 0xFF9E9E9E;
    static constexpr QRgb kRingGrey = 0xFFD2D2D2;
    static constexpr QRgb kErrorRed = 0xFFF44336;
    static constexpr int kRingCycleMs = 1200;

    // The message's status; a stored number or a MessageStatus.
    static MessageStatus statusOf(const QVariantMap &message);
    // The mark's box at design scale `scale` (logical pixels per design unit).
    static QSize sizeFor(MessageStatus status, qreal scale);
    // Paints the mark into `rect`; `phaseMs` turns the ring.
    static void paint(
        QPainter &p, const QRect &rect, MessageStatus status, int phaseMs, qreal scale);
    // Whether the mark animates (the list then repaints the row on its shared tick).
    static bool animates(MessageStatus status) { return status == MessageStatus::sending; }
    // A tap on the mark of a failed message: the sheet with "Resend message".
    static bool takesTap(MessageStatus status) { return status == MessageStatus::error; }
    static void openResendSheet(const QVariantMap &message);
};
