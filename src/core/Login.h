#pragma once
// The desktop login: which account a user name and password open. It switches the
// window between the administrator's commands and a standard user's; the web
// server keeps its own accounts check.
// Thread: any (pure).

#include "core/Camera.h"

#include <QString>
#include <vector>

// The login window's Tag values.
enum class TLoginAccount { None = 0, Administrator = 1, Standard = 2 };

struct TLoginResult {
    TLoginAccount Account = TLoginAccount::None;
    int StandardIndex = -1;  // the standard account that matched
};

// The administrator first, then each standard account in order (the first match
// wins): the user name matches trimmed and in any case, the password trimmed and
// case for case.
TLoginResult CheckLogin(const TUser& admin, const std::vector<TUser>& limitedUsers, const QString& userName,
                        const QString& password);
