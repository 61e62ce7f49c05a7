// The round buttons of the call screens: an icon from the bundle in a circle, its label under it.
#pragma once

#include <QPushButton>

class CallButton : public QPushButton {
    Q_OBJECT
public:
    enum class Look {
        // A switch that is on: white circle, dark icon.
        on,
        // A switch that is off, and the icon-only buttons over the pictures: translucent black
        // circle, white icon.
        off,
        // The icon is the whole button (it draws its own circle): hang up, refuse, accept.
        bare,
    };

    CallButton(int diameter, Look look, QWidget *parent = nullptr);

    // "assets/images/x.png"; the bundle's SVG of that name is drawn.
    void setIconAsset(const QString &assetPath);
    QString iconAsset() const { return m_asset; }
    void setLook(Look look);
    Look look() const { return m_look; }
    // The label under the circle is the button's text; hidden, the button is the circle alone.
    void setLabelShown(bool shown);
    void setDiameter(int diameter);
    int diameter() const { return m_diameter; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void resize();

    QString m_asset;
    Look m_look;
    int m_diameter;
    bool m_labelShown = true;
};
