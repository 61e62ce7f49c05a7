// One tool of the work screen: logo, title, information and the one button that opens its path.
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QuilButtonWidget;

class WorkCard : public QWidget {
    Q_OBJECT
public:
    WorkCard(const QVariantMap &tool, QWidget *parent = nullptr);

    // `lg` of `button_text`, or of "Open" without one.
    static QString buttonTextOf(const QVariantMap &tool);
    // False for the outlined button: `button_style` the integer 1 or the text "1".
    static bool isFilled(const QVariantMap &tool);

    QString buttonText() const { return m_buttonText; }
    bool filled() const { return m_filled; }
    QuilButtonWidget *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_buttonText;
    bool m_filled = true;
    QuilButtonWidget *m_button = nullptr;
};
