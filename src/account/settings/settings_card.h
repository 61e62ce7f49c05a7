// The pieces of the settings pages: a page with its bar and a scrolling column that it builds
// again after a change of language, and cards of rows with thin dividers.
#pragma once

#include "foundation/my_navigator.h"

#include <QWidget>

class QVBoxLayout;

class SettingsScaffold : public QWidget, public FollowsLanguage {
    Q_OBJECT
public:
    // `title`: the English text of the bar, looked up at each build.
    SettingsScaffold(const char *title, QWidget *parent = nullptr);

    // A card of `rows` with dividers between them (the settings and the user info pages).
    static QWidget *card(const QList<QWidget *> &rows);

protected:
    // Fills the column; runs again, on an emptied column, after the language changed.
    virtual void build(QVBoxLayout *column) = 0;
    void rebuild();

private:
    const char *m_title;
    QWidget *m_bar = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_outer = nullptr;
};
