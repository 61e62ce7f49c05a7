// One moment with its likers and all its comments. Every action reloads the
// moment; deleting it closes the page with true, so the feed that opened it
// drops the card.
#pragma once

#include "moments/card/moment_card_layout.h"

#include <QVariantMap>
#include <QWidget>
#include <optional>

#include <qcorotask.h>

class MomentDetailCard;
class QLabel;
class QScrollArea;
class QStackedLayout;

class MomentDetailPage : public QWidget {
    Q_OBJECT
public:
    explicit MomentDetailPage(qint64 momentId, QWidget *parent = nullptr);
    ~MomentDetailPage() override;

    qint64 momentId() const { return m_id; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<QVariantMap> &moment() const { return m_moment; }
    MomentDetailCard *card() const { return m_card; }
    // What the body shows: "spinner", "card" or "error".
    QString shown() const;
    QString errorText() const;

    QCoro::Task<> load();
    QCoro::Task<> onTapped(MomentCardLayout::Hit hit);
    QCoro::Task<> comment(std::optional<QVariantMap> target);
    QCoro::Task<> deleteComment(QVariantMap comment);
    QCoro::Task<> deleteMoment();
    QCoro::Task<> toggleLike();

private:
    void showState();
    void close(const QVariant &result);

    qint64 m_id;
    std::optional<QVariantMap> m_moment;
    bool m_loading = true;
    std::optional<QString> m_error;
    QStackedLayout *m_stack;
    QWidget *m_spinner;
    QScrollArea *m_scroll;
    MomentDetailCard *m_card;
    QLabel *m_errorLabel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
