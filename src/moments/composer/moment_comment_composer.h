// The sheet that asks for the text of a comment or a reply: the emoji toggle, the input and
// "Send", enabled only while the trimmed text is not empty.
#pragma once

#include "shell/components/bottom_sheet.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcorotask.h>

class EmojiBox;
class MessageInput;
class SmallButton;
class TapArea;

class MomentCommentComposer : public BottomSheet {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 750; // design units
    static constexpr qreal kEmojiHeight = 320;

    explicit MomentCommentComposer(const QString &hint, QWidget *parent = nullptr);

    MessageInput *input() const { return m_input; }
    SmallButton *sendButton() const { return m_send; }
    TapArea *emojiToggle() const { return m_toggle; }
    EmojiBox *emojiBox() const { return m_emoji; }
    bool canSend() const { return m_canSend; }
    bool emojiShown() const { return m_showEmoji; }
    // The toggle's picture: face while the panel is closed, keyboard while it is open.
    QString toggleIcon() const;
    // The trimmed text once sent; none until then.
    std::optional<QString> result() const { return m_result; }

    void toggleEmoji();
    void send();
    // Called with the trimmed text just before the sheet closes.
    std::function<void(const QString &)> onSent;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void onTextChanged();

    MessageInput *m_input;
    SmallButton *m_send;
    TapArea *m_toggle;
    EmojiBox *m_emoji = nullptr;
    bool m_showEmoji = false;
    bool m_canSend = false;
    std::optional<QString> m_result;
};

// Shows the composer; the trimmed text when sent, none when dismissed.
QCoro::Task<std::optional<QString>> showMomentCommentComposer(QString hint);
