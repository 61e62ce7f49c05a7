/*
 * Finishes each picture analysis at once with no result, and makes the preview an ordinary child
 * widget whose black palette shows because automatic background filling is on.
 */
#include "platform/barcode_scanner.h"

#include <QPalette>
#include <QWidget>

QCoro::Task<std::optional<BarcodeCapture>> DesktopBarcodeScanner::analyzeImage(QString)
{
    co_return std::nullopt;
}

QWidget *DesktopBarcodeScanner::createPreview(QWidget *parent)
{
    auto *preview = new QWidget(parent);
    preview->setObjectName(QStringLiteral("scanPreview"));
    preview->setAutoFillBackground(true);
    QPalette pal = preview->palette();
    pal.setColor(QPalette::Window, Qt::black);
    preview->setPalette(pal);
    return preview;
}
