// The search row of the pickers: a centred "Search" placeholder until the first tap, then the
// search box for good, which reports every edit and submit.
#pragma once

#include <QStackedWidget>

#include <functional>

class QuilSearchBox;
class QVBoxLayout;

class PickerSearchRow : public QStackedWidget {
    Q_OBJECT
public:
    explicit PickerSearchRow(
        std::function<void(const QString &)> onText, QWidget *parent = nullptr);
    // A row on a white strip with the page padding around it, added to a picker's `column`
    // with the gap under it.
    static PickerSearchRow *addTo(
        QVBoxLayout *column, QWidget *page, std::function<void(const QString &)> onText);

    bool isSearchMode() const { return m_box != nullptr; }
    QWidget *placeholder() const { return m_placeholder; }
    QuilSearchBox *searchBox() const { return m_box; }
    // Replaces the placeholder by the focused search box; once.
    void enterSearchMode();

private:
    std::function<void(const QString &)> m_onText;
    QWidget *m_placeholder = nullptr;
    QuilSearchBox *m_box = nullptr;
};
