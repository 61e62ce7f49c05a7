// What the Me page reads of the moments unread tracker, filled in by the composition root: the
// account pages do not reach into the moments folder.
#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

struct MomentUnreadState {
    int unreadCount = 0;
    bool friendFeedNew = false;
    QVariantMap latestAuthor;
};

// What the moments entry shows at its right.
struct MomentIndication {
    enum class Kind { none, count, dot };
    Kind kind = Kind::none;
    QString countText; // "1" … "99", "99+"
    bool showAuthor = false; // the dot comes after the latest author's avatar
    QVariantMap author; // {userDataId, name, avatar}, each "" when absent
};

class MeMoments : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<MomentUnreadState()> state;
        std::function<void()> refresh;
    };
    static MeMoments &instance();
    Hooks hooks;

    MomentUnreadState state() const { return hooks.state ? hooks.state() : MomentUnreadState {}; }
    void refresh() const
    {
        if (hooks.refresh)
            hooks.refresh();
    }

    // The count from 1 up (capped at "99+"); else, with the friends' flag, the dot and the
    // latest author when that author has an id, a name or an avatar; else nothing.
    static MomentIndication indication(const MomentUnreadState &state);

signals:
    // The tracker changed; the composition root relays its notice here.
    void changed();

private:
    MeMoments() = default;
};
