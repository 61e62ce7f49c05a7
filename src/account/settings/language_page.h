// The language page: Chinese, English or the system's language; a tap applies it at once and
// the page stays open with the new mark.
#pragma once

#include "account/settings/settings_card.h"

class ListCell;

class LanguagePage : public SettingsScaffold {
    Q_OBJECT
public:
    explicit LanguagePage(QWidget *parent = nullptr);

    // "zh_CN", "en_US" or "" (the system's): the choice the mark is on.
    static QString currentChoice();
    // The rows in order, each with its choice.
    QList<QPair<ListCell *, QString>> rows() const { return m_rows; }

protected:
    void build(QVBoxLayout *column) override;

private:
    QList<QPair<ListCell *, QString>> m_rows;
};
