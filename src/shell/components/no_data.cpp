#include "shell/components/no_data.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_font.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

// Three dots that grow and shrink one after another.
class NoData::Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(qCeil(kSpinnerSize * 2), qCeil(kSpinnerSize));
        m_anim.setStartValue(0.0);
        m_anim.setEndValue(1.0);
        m_anim.setDuration(kCycleMs);
        m_anim.setLoopCount(-1);
        connect(&m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent *) override { m_anim.start(); }
    void hideEvent(QHideEvent *) override { m_anim.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::current().bodyLarge.color);
        const qreal t = m_anim.currentValue().toReal();
        const qreal cell = width() / 3.0;
        const qreal dot = kSpinnerSize * 0.5;
        for (int i = 0; i < 3; ++i) {
            qreal phase = t - i * 0.16;
            phase -= qFloor(phase);
            const qreal scale = phase < 0.8 ? qSin(phase / 0.8 * M_PI) : 0.0;
            const qreal d = dot * scale;
            const QPointF c(cell * (i + 0.5), height() / 2.0);
            p.drawEllipse(c, d / 2, d / 2);
        }
    }

private:
    QVariantAnimation m_anim;
};

NoData::NoData(bool loading, QWidget *parent)
    : QWidget(parent)
    , m_loading(loading)
{
    const AppTheme &theme = AppTheme::current();
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(ri(10));
    m_spinner = new Spinner(this);
    m_picture = new AssetImage(
        QStringLiteral("assets/images/no_data2.png"), QSizeF(r(300), r(300)), this);
    m_title = new QLabel(lg(QStringLiteral("No data")), this);
    QFont f = QuilFont::fromStyle(theme.bodyLarge);
    m_title->setFont(f);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, theme.bodyLarge.color);
    m_title->setPalette(pal);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addWidget(m_picture, 0, Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignCenter);
    setLoading(loading);
}

void NoData::setLoading(bool loading)
{
    m_loading = loading;
    m_spinner->setVisible(loading);
    m_picture->setVisible(!loading);
    m_title->setVisible(!loading);
}

QWidget *NoData::spinner() const
{
    return m_spinner;
}
