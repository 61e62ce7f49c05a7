// The composer's tool row: emoji, file and screenshot, and in a one-to-one chat the voice-call and
// video-call buttons.
#pragma once

#include <QVariantMap>
#include <QWidget>
#include <functional>

class CapTool;
class FaceTool;
class FileTool;
class MessagePcTool;
class MessageSenderController;
class QPlainTextEdit;

class MessagePcTools : public QWidget {
    Q_OBJECT
public:
    // Starts a call with the chat of the top-most chat page; the call subsystem fills it in.
    using CallStarter = std::function<void(const QVariantMap &chat, bool isVideo)>;
    static CallStarter &callStarter();

    MessagePcTools(const QVariantMap &chat, MessageSenderController *controller,
        QPlainTextEdit *input, QWidget *parent = nullptr);

    // Whether the chat info names a one-to-one chat (no group id).
    static bool isOneToOne(const QVariantMap &chat);

    void setChat(const QVariantMap &chat);
    FaceTool *faceTool() const { return m_face; }
    FileTool *fileTool() const { return m_file; }
    CapTool *capTool() const { return m_cap; }
    MessagePcTool *voiceCall() const { return m_voice; }
    MessagePcTool *videoCall() const { return m_video; }
    // The tools shown now, left to right.
    QList<QWidget *> visibleTools() const;

private:
    static void call(bool isVideo);

    FaceTool *m_face;
    FileTool *m_file;
    CapTool *m_cap;
    QWidget *m_callGap;
    QWidget *m_callSpacing;
    MessagePcTool *m_voice;
    MessagePcTool *m_video;
};
