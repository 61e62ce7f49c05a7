// The QR code of any text in a popup (the chat text menu's "QR code"), with "Save Picture" and
// "Close". A text no code can hold shows that it is too long, and saving it fails.
#pragma once

#include <QWidget>

class QLabel;
class QrCodeView;
class SmallButton;

class MakeQrPage : public QWidget {
    Q_OBJECT
public:
    explicit MakeQrPage(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The marked part: the white square with the code.
    QWidget *capturedPart() const { return m_box; }
    QrCodeView *codeView() const { return m_code; }
    // Shown in place of the code when the text is too long for one; null otherwise.
    QLabel *tooLongLabel() const { return m_tooLong; }
    SmallButton *saveButton() const { return m_save; }
    SmallButton *closeButton() const { return m_close; }
    void saveQr();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QWidget *m_box = nullptr;
    QrCodeView *m_code = nullptr;
    QLabel *m_tooLong = nullptr;
    SmallButton *m_save = nullptr;
    SmallButton *m_close = nullptr;
};
