// The body of the "Send to:" confirmation: the chat's avatar and title over the list of files.
#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>

class QLabel;

class SendConfirmView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 60;
    static constexpr int kHeight = 300;

    SendConfirmView(
        const QVariantMap &chat, const QList<QVariantMap> &entries, QWidget *parent = nullptr);

    // The dialog's title row: "Send to:".
    static QLabel *title();
    // The icon of a file type name.
    static QString iconOf(const QString &type);
    int rowCount() const { return m_rows; }

private:
    int m_rows = 0;
};
