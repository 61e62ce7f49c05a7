// The desktop's "/pages/pcweb": a bar with an empty title over the address, as plain text.
#pragma once

#include <QWidget>

class QLabel;

class PcWebPage : public QWidget {
    Q_OBJECT
public:
    explicit PcWebPage(const QString &url, QWidget *parent = nullptr);

    QLabel *urlLabel() const { return m_url; }

private:
    QLabel *m_url = nullptr;
};
