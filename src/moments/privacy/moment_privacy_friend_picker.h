// The friend picker of the privacy page: the friends with selection marks; "Done" hands back the
// working selection in its order, "Cancel" or a tap outside hands back nothing.
#pragma once

#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <memory>
#include <optional>

class FullListView;
class MomentPrivacyPickModel;

class MomentPrivacyFriendPicker : public QWidget {
    Q_OBJECT
public:
    MomentPrivacyFriendPicker(const QString &title, QVariantList friends, QStringList selection,
        QWidget *parent = nullptr);

    const QStringList &selection() const { return m_selection; }
    void toggle(const QString &id);
    void done();
    void cancel();
    // Set by done(); none after a cancel. Shared, so that it outlives the popup.
    std::shared_ptr<std::optional<QStringList>> result() const { return m_result; }
    QSize sizeHint() const override;
    // The rows, one a friend; none when there are no friends. A tap on a row ticks it.
    FullListView *view() const { return m_view; }
    MomentPrivacyPickModel *model() const { return m_model; }

    static QString friendId(const QVariantMap &f);
    static QString friendLabel(const QVariantMap &f);

private:
    QVariantList m_friends;
    QStringList m_selection;
    std::shared_ptr<std::optional<QStringList>> m_result
        = std::make_shared<std::optional<QStringList>>();
    MomentPrivacyPickModel *m_model = nullptr;
    FullListView *m_view = nullptr;
};
