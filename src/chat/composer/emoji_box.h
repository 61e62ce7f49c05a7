// The emoji picker: a category bar (recently used first), a grid of 8 columns, skin tones on a
// right click or a long press. A pick goes into the text field at the caret, replacing a
// selection, and is remembered among the 28 recent ones across runs.
#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QScrollArea;

class EmojiBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kRecentMax = 28;
    static constexpr qreal kEmojiMax = 60; // design units
    static constexpr int kBarHeight = 46;
    static constexpr int kTabAnimationMs = 300;
    static constexpr int kLongPressMs = 500;
    static constexpr QRgb kSelectedColor = 0xFF2196F3;
    static constexpr QRgb kIdleColor = 0xFF9E9E9E;
    static inline const QString kRecentKey = QStringLiteral("emoji_recent");

    EmojiBox(QPlainTextEdit *target, std::function<void()> onSelected, const QColor &gridBackground,
        const QColor &barBackground, std::optional<qreal> height = std::nullopt,
        QWidget *parent = nullptr);
    ~EmojiBox() override;

    static QStringList recent();
    static void remember(const QString &emoji);
    // Puts the emoji at the caret, in place of the selected text, and the caret after it.
    static void insertInto(QPlainTextEdit *target, const QString &emoji);

    // Tab 0 is the recent tab; the categories follow.
    int tabCount() const;
    int currentTab() const { return m_tab; }
    void setCurrentTab(int tab);
    QString tabName(int tab) const;
    // The emoji of the current tab, in grid order.
    QStringList shownEmoji() const { return m_shown; }
    bool showsNoHistory() const;
    // The cell of the n-th shown emoji, in the grid's coordinates.
    QRect cellRect(int n) const;
    QWidget *grid() const;
    QWidget *categoryBar() const;
    // The skin-tone popup open now, if any.
    QWidget *tonePopup() const { return m_tones; }
    // The variants the tone popup offers for an emoji (the emoji itself first); empty: none.
    static QStringList variantsOf(const QString &emoji);

    void pick(const QString &emoji);
    void showTones(int n);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    class Grid;
    class Bar;
    class Tones;
    void refreshShown();

    QPointer<QPlainTextEdit> m_target;
    std::function<void()> m_onSelected;
    QColor m_gridBackground;
    QColor m_barBackground;
    int m_tab = 1;
    QStringList m_shown;
    Bar *m_bar;
    Grid *m_grid;
    QScrollArea *m_scroll;
    QPointer<QWidget> m_tones;
};
