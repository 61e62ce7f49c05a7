// The frame both pickers share: a bar with a leading button, the title and a trailing widget on
// the page background, the search row under it and the list view that fills the rest on white,
// and the "Done" button that counts the ticks.
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class PickerSearchRow;
class QLabel;
class QListView;
class QVBoxLayout;
class QWidget;
class SmallButton;

struct PickerFrame {
    // Builds the frame on `page`; `onSearch` hears every edit of the search box.
    PickerFrame(QWidget *page, QWidget *leading, const QString &title, QWidget *trailing,
        std::function<void(const QString &)> onSearch);

    QVBoxLayout *column = nullptr;
    PickerSearchRow *searchRow = nullptr;
    QListView *list = nullptr;

    // A text of the bar, in the bar's size.
    static QLabel *barText(const QString &text, std::optional<QColor> color = std::nullopt);
    // "Done", then the count of the ticks; disabled while none is ticked.
    static void showDoneCount(SmallButton *done, qsizetype ticked);
};
