// The camera barcode scanner as the scan page drives it. The desktop has no implementation: its
// scanner shows a black preview and reports no codes, neither from the camera nor from a picture.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcorotask.h>

class QWidget;

// The scanner's encryption kinds of a Wi-Fi code; only WEP and WPA are told apart by callers.
enum class WifiEncryption { unknown, open, wpa, wep };

struct WifiCode {
    std::optional<QString> ssid;
    std::optional<QString> password;
    WifiEncryption encryption = WifiEncryption::unknown;
};

struct Barcode {
    std::optional<QString> rawValue; // absent for codes that carry no text
    std::optional<WifiCode> wifi;
};

// What one sight of the camera (or one picture) found.
struct BarcodeCapture {
    QList<Barcode> barcodes;
};

class BarcodeScanner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // 0 (no zoom) to 1 (the camera's most).
    virtual void setZoomScale(qreal zoom) = 0;
    // The codes of a picture file; none when it holds no code.
    virtual QCoro::Task<std::optional<BarcodeCapture>> analyzeImage(QString path) = 0;
    // The camera's preview, owned by `parent`.
    virtual QWidget *createPreview(QWidget *parent) = 0;

signals:
    void captured(const BarcodeCapture &capture);
};

// The desktop's scanner: no camera, no reader.
class DesktopBarcodeScanner : public BarcodeScanner {
    Q_OBJECT
public:
    using BarcodeScanner::BarcodeScanner;

    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    void setZoomScale(qreal) override { }
    QCoro::Task<std::optional<BarcodeCapture>> analyzeImage(QString path) override;
    QWidget *createPreview(QWidget *parent) override;

private:
    bool m_running = false;
};
