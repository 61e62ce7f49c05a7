// The four one-field editors of the profile: each posts its field, stores it in the user info
// and closes; a refusal keeps it open with the text as typed.
#pragma once

#include "foundation/request.h"

#include <QWidget>

#include <qcorotask.h>

#include <functional>

class InputField;
class SmallButton;

class FieldEditorPage : public QWidget {
    Q_OBJECT
public:
    // What one editor edits and how it is sent.
    struct FieldDescription {
        const char *title;
        const char *hint;
        QString field; // the user info key posted
        std::function<QCoro::Task<ResponseMap>(QString)> post;
        const char *failureLine; // the console line of a failure
        bool multiline = false;
    };

    FieldEditorPage(FieldDescription description, const QString &value, QWidget *parent = nullptr);

    QString value() const { return m_value; }
    InputField *field() const { return m_field; }
    SmallButton *doneButton() const { return m_done; }
    QCoro::Task<> onSubmit();

protected:
    // The text the field accepts instead of `typed`; the base keeps every text.
    virtual QString accept(const QString &typed) { return typed; }

    void setUp();

private:
    FieldDescription m_description;
    QString m_value;
    InputField *m_field = nullptr;
    SmallButton *m_done = nullptr;
};

class EditNamePage : public FieldEditorPage {
    Q_OBJECT
public:
    explicit EditNamePage(const QString &value, QWidget *parent = nullptr);
};

// Only ASCII letters, digits and "_" get in, typed or pasted.
class EditUsernamePage : public FieldEditorPage {
    Q_OBJECT
public:
    explicit EditUsernamePage(const QString &value, QWidget *parent = nullptr);

protected:
    QString accept(const QString &typed) override;
};

// Line breaks are kept; at most 50 characters as the user sees them, further input refused.
class EditBioPage : public FieldEditorPage {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 50;
    explicit EditBioPage(const QString &value, QWidget *parent = nullptr);
    // Characters as the user sees them: an emoji or a letter with its marks counts once.
    static int visibleLength(const QString &text);

protected:
    QString accept(const QString &typed) override;
};

class EditHomePage : public FieldEditorPage {
    Q_OBJECT
public:
    explicit EditHomePage(const QString &value, QWidget *parent = nullptr);
};
