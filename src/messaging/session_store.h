// Opens the signed-in user's store at sign-in, and tells the user when it had to be rebuilt or
// cannot be used at all.
#pragma once

#include <QCoro/QCoroTask>

class SessionStore {
public:
    // True when the store is open. A damaged file that was replaced is reported in a dialog (the
    // syncs fill the new one); a store that cannot be opened is reported with its reason, and the
    // session ends at the sign-in page, since nothing received could be kept.
    static QCoro::Task<bool> open();
};
