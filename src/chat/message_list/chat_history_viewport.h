// What stands in the message list's place while the first load of an empty chat runs: a grey
// spinner in the middle.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class ChatHistoryViewport : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1200;
    explicit ChatHistoryViewport(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
};
