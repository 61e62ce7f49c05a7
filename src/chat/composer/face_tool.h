// The composer's emoji tool: its icon opens the emoji picker above it; one pick inserts one emoji,
// closes the picker and gives the focus back to the text field.
#pragma once

#include "chat/composer/message_pc_tool.h"

#include <QPointer>

class EmojiBox;
class MessageSenderController;
class PopupMenuController;
class QPlainTextEdit;

class FaceTool : public MessagePcTool {
    Q_OBJECT
public:
    static constexpr qreal kBoxWidth = 750; // design units
    static constexpr qreal kBoxHeight = 700;

    FaceTool(QPlainTextEdit *input, MessageSenderController *controller, QWidget *parent = nullptr);
    ~FaceTool() override;

    PopupMenuController *menuController() const { return m_menu; }
    // The picker while it is open.
    EmojiBox *emojiBox() const;
    QWidget *popup() const { return m_popup; }

private:
    void updateView();
    void open();
    void close();

    QPointer<QPlainTextEdit> m_input;
    QPointer<MessageSenderController> m_controller;
    PopupMenuController *m_menu;
    QPointer<QWidget> m_popup;
};
