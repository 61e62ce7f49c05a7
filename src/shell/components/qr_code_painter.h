// Draws the QR code of a text: black square modules on a transparent ground inside a quiet
// margin. The one painter of every card and popup that shows a code.
#pragma once

#include "platform/qr_encoder.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

class QrCodePainter {
public:
    // The version follows from the text's length; an empty painter when no version holds it.
    explicit QrCodePainter(const QString &text = {}, QrLevel level = QrLevel::L);

    const QString &text() const { return m_text; }
    QrLevel level() const { return m_level; }
    bool isEmpty() const { return m_matrix.isEmpty(); }
    int moduleCount() const { return m_matrix.size; }

    // Fills `box` (square) with the code, leaving `margin` free on every side.
    void paint(QPainter &p, const QRectF &box, qreal margin, const QColor &color = Qt::black) const;

private:
    QString m_text;
    QrLevel m_level;
    QrMatrix m_matrix;
};
