/*
 * Checks which account a typed name and password open. CheckLogin compares them with the
 * administrator first and then with the standard accounts in list order, and reports the kind of
 * account and, for a standard one, its index. A table covers trimming, letter case, empty accounts
 * and wrong passwords; two further tests cover the choice among similar accounts and the accounts
 * that SetDefaultSettings creates.
 */
#include "core/GlobalSettings.h"
#include "core/Login.h"

#include <gtest/gtest.h>

namespace {
// The same pair that SetDefaultSettings stores for a new installation.
const TUser kDefaultAdmin{QStringLiteral("admin"), QString()};
// A standard account with empty name and password, as the web settings make one.
const TUser kEmptyStandard{QString(), QString()};

struct TLoginCase {
    // Only the text of a failure message, so it may contain blanks and punctuation.
    const char* What;
    TUser Admin;
    // The order matters, because the first matching account is taken.
    std::vector<TUser> Limited;
    QString Name;
    QString Password;
    TLoginAccount Expected;
};
}  // namespace

// Blanks around names and passwords are ignored on both the stored and the typed side. Names
// ignore case, passwords do not: stored "Boss " with " S3cret" is opened by " BOSS" with "S3cret
// ", but "s3cret" is refused.
TEST(Login, AccountOfANameAndPassword)
{
    // An empty login can match only an account that is itself empty after trimming, so with this
    // administrator it depends on the standard accounts alone.
    const TUser secured{QStringLiteral("Boss"), QStringLiteral("S3cret")};
    // The administrator is tried first. That decides the rows where a standard account has the
    // same login, or where both accounts are empty. Name and password must also fit the same
    // account: "day" with the password of "night" opens nothing.
    const TLoginCase cases[] = {
        {"default administrator, plain",
         kDefaultAdmin,
         {},
         QStringLiteral("admin"),
         QString(),
         TLoginAccount::Administrator},
        {"default administrator, any case and blanks",
         kDefaultAdmin,
         {},
         QStringLiteral("  ADmin "),
         QStringLiteral("  "),
         TLoginAccount::Administrator},
        {"default administrator, a password given",
         kDefaultAdmin,
         {},
         QStringLiteral("admin"),
         QStringLiteral("x"),
         TLoginAccount::None},
        {"empty login with no standard account", secured, {}, QString(), QString(), TLoginAccount::None},
        {"empty standard account beside a secured administrator",
         secured,
         {kEmptyStandard},
         QString(),
         QString(),
         TLoginAccount::Standard},
        {"empty standard account, blanks typed",
         secured,
         {kEmptyStandard},
         QStringLiteral("   "),
         QStringLiteral(" "),
         TLoginAccount::Standard},
        {"empty administrator: an empty login is the administrator",
         TUser{},
         {kEmptyStandard},
         QString(),
         QString(),
         TLoginAccount::Administrator},
        {"administrator password, case for case",
         secured,
         {},
         QStringLiteral("boss"),
         QStringLiteral("S3cret"),
         TLoginAccount::Administrator},
        {"administrator password trimmed",
         TUser{QStringLiteral("Boss "), QStringLiteral(" S3cret")},
         {},
         QStringLiteral(" BOSS"),
         QStringLiteral("S3cret  "),
         TLoginAccount::Administrator},
        {"password differing only in case",
         secured,
         {},
         QStringLiteral("boss"),
         QStringLiteral("s3cret"),
         TLoginAccount::None},
        {"standard password differing only in case",
         secured,
         {TUser{QStringLiteral("guard"), QStringLiteral("Night")}},
         QStringLiteral("guard"),
         QStringLiteral("night"),
         TLoginAccount::None},
        {"the administrator before a standard account of the same login",
         kDefaultAdmin,
         {kDefaultAdmin},
         QStringLiteral("admin"),
         QString(),
         TLoginAccount::Administrator},
        {"a standard account",
         secured,
         {TUser{QStringLiteral("day"), QStringLiteral("1")},
          TUser{QStringLiteral("Night"), QStringLiteral("2")}},
         QStringLiteral("night"),
         QStringLiteral("2"),
         TLoginAccount::Standard},
        {"a standard account's name with another's password",
         secured,
         {TUser{QStringLiteral("day"), QStringLiteral("1")},
          TUser{QStringLiteral("night"), QStringLiteral("2")}},
         QStringLiteral("day"),
         QStringLiteral("2"),
         TLoginAccount::None},
    };
    // All rows run even if one fails, and the message tells which one it was.
    for (const TLoginCase& c : cases)
        EXPECT_EQ(CheckLogin(c.Admin, c.Limited, c.Name, c.Password).Account, c.Expected) << c.What;
}

TEST(Login, FirstMatchingStandardAccountWins)
{
    const TUser secured{QStringLiteral("boss"), QStringLiteral("pw")};
    // All three names equal "guard" once trimmed and compared without case. Index 0 has the
    // password "b" and is passed over, index 1 fits, and index 2 would fit too but comes later.
    const std::vector<TUser> users{TUser{QStringLiteral("guard"), QStringLiteral("b")},
                                   TUser{QStringLiteral("Guard"), QStringLiteral("a")},
                                   TUser{QStringLiteral("guard "), QStringLiteral("a")}};
    const TLoginResult r = CheckLogin(secured, users, QStringLiteral("GUARD"), QStringLiteral("a"));
    EXPECT_EQ(r.Account, TLoginAccount::Standard);
    EXPECT_EQ(r.StandardIndex, 1);
    // An administrator has no place in the list of standard accounts, hence -1.
    EXPECT_EQ(CheckLogin(secured, users, QStringLiteral("boss"), QStringLiteral("pw")).StandardIndex, -1);
}

TEST(Login, TheSettingsDefaultsOpenTheAdministratorOnly)
{
    TGlobalSettings s;
    // The second argument is stored as the language and has no bearing on the accounts.
    SetDefaultSettings(s, 0);
    // The defaults have no standard account (an empty list), and the administrator
    // "admin" with an empty password.
    EXPECT_TRUE(s.LimitedUsers.empty());
    EXPECT_EQ(CheckLogin(s.AdminUser, s.LimitedUsers, QStringLiteral("Admin"), QString()).Account,
              TLoginAccount::Administrator);
    // An empty login does not reach the administrator although its password is empty, because the
    // name "admin" still has to be given.
    EXPECT_EQ(CheckLogin(s.AdminUser, s.LimitedUsers, QString(), QString()).Account, TLoginAccount::None);
}
