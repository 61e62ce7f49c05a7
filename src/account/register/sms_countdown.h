// The "Send code" button of the SMS code rows: after a successful code request it gives way to
// the seconds left, counting from 90 to 0 in 1 s ticks, then the button shows again.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class QLabel;
class SmallButton;

class SmsCountdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStartSeconds = 90;
    // The tick; tests shorten it.
    static inline int tickIntervalMs = 1000;

    // `request` sends the code and yields whether the service accepted it; only then the
    // countdown starts.
    explicit SmsCountdown(std::function<QCoro::Task<bool>()> request, QWidget *parent = nullptr);
    ~SmsCountdown() override;

    int seconds() const { return m_seconds; }
    bool isCounting() const { return m_seconds > 0; }
    SmallButton *sendButton() const { return m_button; }
    QLabel *secondsLabel() const { return m_label; }
    // The running tick timer, null when none runs.
    QTimer *timer() const { return m_timer; }

    // What a tap on "Send code" runs.
    QCoro::Task<> send();
    // Starts again at 90, cancelling a running count.
    void start();
    void cancel();

signals:
    void secondsChanged(int seconds);

private:
    void tick();
    void show(int seconds);

    std::function<QCoro::Task<bool>()> m_request;
    int m_seconds = 0;
    QPointer<QTimer> m_timer;
    SmallButton *m_button = nullptr;
    QLabel *m_label = nullptr;
};
