// The QR card of a user or a group: the info row, the code, "Use Corvalin App" and the caption,
// in the capturable box that is saved as the picture; QrCardFrame is the rounded frame around it,
// which is not part of the picture.
#pragma once

#include <QLabel>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QrCodeView;
class QuilAvatar;

class QrCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 30; // r
    static constexpr qreal kAvatarSize = 94; // r

    explicit QrCard(const QString &qrText = {}, QWidget *parent = nullptr);

    // The info row: the avatar of `record` and the text beside it.
    void setInfo(const QVariantMap &record, const QString &text);
    void setQrText(const QString &text);
    // The avatar record over the code's middle; none leaves the middle free.
    void setCenterAvatar(const std::optional<QVariantMap> &record);

    QuilAvatar *avatar() const { return m_avatar; }
    QLabel *infoLabel() const { return m_infoText; }
    QrCodeView *codeView() const { return m_code; }

private:
    QuilAvatar *m_avatar = nullptr;
    QLabel *m_infoText = nullptr;
    QrCodeView *m_code = nullptr;
};

class QrCardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 30; // r
    static constexpr qreal kPadding = 30; // r
    static constexpr qreal kVerticalMargin = 10; // r
    // The card's width, inside the side margins. Fixed, so wrapped captions never make the
    // scrolling page around it hesitate between two heights.
    static constexpr qreal kCardWidth = 690; // r

    explicit QrCardFrame(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_content;
};
