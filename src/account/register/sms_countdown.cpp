/*
 * Sends a code request on a tap and, once it yields true, puts a counting label in the button's
 * place. send() awaits the request and calls start(), whose timer drives tick() until cancel()
 * ends the count. Each change of the number goes through show(), which keeps the button, the label
 * and secondsChanged in step with m_seconds.
 */
#include "account/register/sms_countdown.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/quil_font.h"
#include "shell/components/small_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

SmsCountdown::SmsCountdown(std::function<QCoro::Task<bool>()> request, QWidget *parent)
    : QWidget(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("smsCountdown"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    SmallButton::Options o;
    o.fontSize = 24;
    o.height = 56;
    m_button = new SmallButton([this] { detached(send(), "account", "send sms"); },
        lg(QStringLiteral("Send code")), o, this);
    m_button->setObjectName(QStringLiteral("smsSendButton"));
    row->addWidget(m_button);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("smsSeconds"));
    m_label->setFont(QuilFont::make(13));
    m_label->setAlignment(Qt::AlignCenter);
    // The label is at least as wide as the button, so the swap does not narrow the row.
    m_label->setMinimumWidth(m_button->sizeHint().width());
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF999999));
    m_label->setPalette(pal);
    row->addWidget(m_label);
    // m_seconds is already 0, so this sets the visibility without emitting secondsChanged.
    show(0);
}

SmsCountdown::~SmsCountdown() = default;

QCoro::Task<> SmsCountdown::send()
{
    if (!m_request || isCounting())
        co_return;
    // The page may close during the wait: the local copy keeps the function alive, and `self` then
    // reads null, so no count starts.
    QPointer<SmsCountdown> self(this);
    const auto request = m_request;
    const bool sent = co_await request();
    if (sent && self)
        self->start();
}

void SmsCountdown::start()
{
    // Drops the old timer first, so two never tick at once; a restart from 40 emits 0 here and 90
    // below.
    cancel();
    // Owned by this widget, so it ends with its page.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("smsCountdownTimer"));
    m_timer->setInterval(tickIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &SmsCountdown::tick);
    m_timer->start();
    show(kStartSeconds);
}

void SmsCountdown::cancel()
{
    if (m_timer) {
        m_timer->stop();
        // tick() gets here from the timer's own timeout signal, so the timer must outlive this
        // call.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_seconds != 0)
        show(0);
}

void SmsCountdown::tick()
{
    // The tick at 2 shows 1 and the next one ends the count at 0, so 90 seconds take 90 ticks.
    if (m_seconds <= 1) {
        cancel();
        return;
    }
    show(m_seconds - 1);
}

void SmsCountdown::show(int seconds)
{
    // Compared before the store, and emitted last, so a listener finds the new number and
    // visibility in place.
    const bool changed = seconds != m_seconds;
    m_seconds = seconds;
    m_button->setVisible(seconds < 1);
    m_label->setVisible(seconds >= 1);
    if (seconds >= 1)
        m_label->setText(
            lg(QStringLiteral("%seconds% s"), { { QStringLiteral("seconds"), seconds } }));
    if (changed)
        emit secondsChanged(seconds);
}
