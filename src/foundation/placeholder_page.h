// A plain page that shows its name, its route and what it was given.
#pragma once

#include <QVariantMap>
#include <QWidget>

class QPushButton;

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString &pageName, const QString &path, const QVariantMap &args,
        QWidget *parent = nullptr);

    QString pageName() const { return m_pageName; }
    QString path() const { return m_path; }
    // The parameters the real page would be constructed with.
    QVariantMap args() const { return m_args; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_back = nullptr;
    QString m_pageName;
    QString m_path;
    QVariantMap m_args;
};
