// The rounded text button of forms and dialogs.
#pragma once

#include "shell/components/quil_button_widget.h"

#include <QMarginsF>

class SmallButton : public QuilButtonWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QColor> bgColor; // none: the theme's primary colour
        std::optional<QColor> pressBgColor; // given: plain colour swap instead of dimming
        QColor textColor = Qt::white;
        qreal fontSize = 26; // sp
        std::optional<qreal> height; // r; none: 56 r, or the content's height with padding
        qreal minWidth = 100; // r
        std::optional<QMarginsF> padding; // r; none: 16 r left and right
        qreal radius = 10; // r
        bool disable = false;
        bool bigButton = false;
    };

    SmallButton(std::function<void()> onTap, const QString &text, const Options &options,
        QWidget *parent = nullptr);
    SmallButton(std::function<void()> onTap, const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    const Options &options() const { return m_options; }
    void setDisable(bool disable);

    // The face's colour and text colour as shown now.
    QColor faceColor() const;
    QColor shownTextColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    class Face;
    void apply();

    QString m_text;
    Options m_options;
    Face *m_face = nullptr;
};
