// The incoming-call banner's content: who calls, video or voice, refuse and accept.
#pragma once

#include <QVariantMap>
#include <QWidget>

class DotSpinner;
class QPushButton;

class CallIncoming : public QWidget {
    Q_OBJECT
public:
    CallIncoming(const QVariantMap &user, bool isVideo, QWidget *parent = nullptr);
    QPushButton *refuseButton() const { return m_refuse; }
    QPushButton *acceptButton() const { return m_accept; }
    DotSpinner *spinner() const { return m_spinner; }

signals:
    void refused();
    void accepted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_refuse = nullptr;
    QPushButton *m_accept = nullptr;
    DotSpinner *m_spinner = nullptr;
};
