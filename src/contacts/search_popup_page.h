// The frame of the search popups: the search box as the top row ("Cancel" closes the popup),
// the search text, and the empty state with its hint.
#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;
class QuilSearchBox;

class SearchPopupPage : public QWidget {
    Q_OBJECT
public:
    QuilSearchBox *searchBox() const { return m_box; }
    QString searchText() const { return m_text; }
    QLabel *noneView() const { return m_none; }
    // What typing does: the box reports every edit and the submit alike.
    void typeText(const QString &text);

protected:
    // `hint` is the empty state's text for an empty search text.
    SearchPopupPage(const QString &text, const QString &hint, QWidget *parent);

    // Runs on every change of the text, after it was stored.
    virtual void onSearch() = 0;
    QVBoxLayout *column() const { return m_column; }
    // The empty state: shown or hidden, with "No data found" or the hint.
    void showNone(bool show);

private:
    QString m_text;
    QString m_hint;
    QVBoxLayout *m_column;
    QuilSearchBox *m_box;
    QLabel *m_none;
};
