/*
 * Decides which account a user name and password open, using one comparison for the administrator
 * and the standard accounts alike.
 */
#include "core/Login.h"

namespace {
bool Matches(const TUser& account, const QString& userName, const QString& password)
{
    return userName.trimmed().toLower() == account.Username.trimmed().toLower() &&
           password.trimmed() == account.Password.trimmed();
}
}  // namespace

TLoginResult CheckLogin(const TUser& admin, const std::vector<TUser>& limitedUsers, const QString& userName,
                        const QString& password)
{
    if (Matches(admin, userName, password)) return {TLoginAccount::Administrator, -1};
    for (size_t i = 0; i < limitedUsers.size(); ++i)
        if (Matches(limitedUsers[i], userName, password))
            return {TLoginAccount::Standard, static_cast<int>(i)};
    // No match gives None with index -1, the defaults of TLoginResult.
    return {};
}
