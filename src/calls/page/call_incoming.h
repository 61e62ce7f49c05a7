// The incoming-call banner's content: who calls, video or voice, refuse and accept.
#pragma once

#include "calls/page/call_button.h"

#include <QVariantMap>
#include <QWidget>

// The class is named here without its header, so a source file that calls methods on the logo must
// include that header itself.
class AssetImage;
class DotSpinner;

class CallIncoming : public QWidget {
    Q_OBJECT
public:
    CallIncoming(const QVariantMap &user, bool isVideo, QWidget *parent = nullptr);
    CallButton *refuseButton() const { return m_refuse; }
    CallButton *acceptButton() const { return m_accept; }
    DotSpinner *spinner() const { return m_spinner; }
    AssetImage *logo() const { return m_logo; }

signals:
    // Neither signal carries an argument, so a listener must already know which call is being
    // answered.
    void refused();
    void accepted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CallButton *m_refuse = nullptr;
    CallButton *m_accept = nullptr;
    AssetImage *m_logo = nullptr;
    DotSpinner *m_spinner = nullptr;
};
