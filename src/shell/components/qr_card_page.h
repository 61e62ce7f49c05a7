// The base of the pages that show one QR card (a user's, a group's): the card in its frame at the
// top of the scrolling body, and "Save Picture" under the scroll area, which saves the card.
#pragma once

#include <QWidget>

class PageFrame;
class QrCard;
class SmallButton;

class QrCardPage : public QWidget {
    Q_OBJECT
public:
    // The marked part: what the saved picture shows.
    QrCard *card() const { return m_card; }
    SmallButton *saveButton() const { return m_save; }
    void saveQr();

protected:
    // `logTag` names the page in the log of a failed save.
    QrCardPage(const char *logTag, QWidget *parent);
    // Adds `card` to `frame`'s body and the save button (named `saveName`) under it, `gapAbove`
    // below the scroll area.
    void addCard(const PageFrame &frame, QrCard *card, const QString &saveName, int gapAbove);

private:
    const char *m_logTag;
    QrCard *m_card = nullptr;
    SmallButton *m_save = nullptr;
};
