// One system notice: its time over a card with the picture, logo and title, the amount, the
// folded content, the detail rows, the further links and "Detail".
#pragma once

#include <QVariantMap>
#include <QWidget>

#include <optional>

class TextLimitDisplay;

class NotifyItem : public QWidget {
    Q_OBJECT
public:
    explicit NotifyItem(const QVariantMap &notice, QWidget *parent = nullptr);

    // The amount of a body when it has one: a number, or a text that reads as one.
    static std::optional<double> amountOf(const QVariantMap &body);
    // The magnitude as shown after "￥": the shortest decimal text (12.5, 8, 0).
    static QString magnitudeText(double amount);

    const QVariantMap &notice() const { return m_notice; }
    TextLimitDisplay *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *upperBlock(const QVariantMap &body);
    QWidget *m_card = nullptr;
    QVariantMap m_notice;
    TextLimitDisplay *m_content = nullptr;
};
