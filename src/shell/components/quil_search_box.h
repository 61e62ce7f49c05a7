// The search row at the top of search and picker pages: a rounded box with the search icon and
// an input field, and "Cancel", which closes the page.
#pragma once

#include <QColor>
#include <QMarginsF>
#include <QWidget>
#include <functional>
#include <optional>

class InputField;
class QLabel;

class QuilSearchBox : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kCancelColor = 0xFF448AFF;

    struct Options {
        QString keyword;
        std::optional<QString> hintText; // none: lg("Search")
        bool autofocus = false;
        qreal iconSize = 18;
        QColor bgColor = Qt::white;
        qreal radius = 5;
        QMarginsF padding { 10, 10, 10, 10 };
        std::optional<QMarginsF> margin; // none: 15 at the right with "Cancel", else none
        QMarginsF outMargin { 15, 10, 15, 10 };
        bool showCancel = true;
        // What "Cancel" does; none: the page that holds the box is popped.
        std::function<void()> onCancel;
    };

    QuilSearchBox(std::function<void(const QString &)> onChanged,
        std::function<void(const QString &)> onSubmitted, const Options &options,
        QWidget *parent = nullptr);
    QuilSearchBox(std::function<void(const QString &)> onChanged,
        std::function<void(const QString &)> onSubmitted, QWidget *parent = nullptr);

    InputField *field() const { return m_field; }
    QWidget *box() const { return m_box; }
    QLabel *cancelLabel() const { return m_cancel; }
    QMarginsF boxMargin() const;
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    Options m_options;
    QWidget *m_box;
    InputField *m_field;
    QLabel *m_cancel = nullptr;
};
