#include "platform/Secrets.h"

#include "TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(Secrets, RoundTripIsBoundToItsFieldAndKey)
{
    TTestHome home;
    const QString stored = ProtectSecret(QStringLiteral("ipcam_Password"), QStringLiteral("pässwörd \"1\""));
    ASSERT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
    EXPECT_FALSE(stored.contains(QStringLiteral("pässwörd")));
    // A fresh nonce every time: equal secrets do not give equal texts.
    EXPECT_NE(stored, ProtectSecret(QStringLiteral("ipcam_Password"), QStringLiteral("pässwörd \"1\"")));

    bool ok = false;
    EXPECT_EQ(UnprotectSecret(QStringLiteral("ipcam_Password"), stored, &ok), QStringLiteral("pässwörd \"1\""));
    EXPECT_TRUE(ok);

    // Copied into another field it does not decrypt.
    EXPECT_EQ(UnprotectSecret(QStringLiteral("notification_SMTPPassword"), stored, &ok), QString());
    EXPECT_FALSE(ok);

    // A changed byte fails the tag check.
    QString tampered = stored;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    UnprotectSecret(QStringLiteral("ipcam_Password"), tampered, &ok);
    EXPECT_FALSE(ok);

    // Another user's key (another home) cannot read it.
    TTestHome other;
    UnprotectSecret(QStringLiteral("ipcam_Password"), stored, &ok);
    EXPECT_FALSE(ok);
}

TEST(Secrets, ClearTextAndEmptyValuesReadAsThemselves)
{
    TTestHome home;
    bool ok = false;
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), QStringLiteral("plain old"), &ok), QStringLiteral("plain old"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ProtectSecret(QStringLiteral("f"), QString(), &ok), QString());
    EXPECT_TRUE(ok);
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), QString(), &ok), QString());
}

TEST(Secrets, KeyFileIsPrivateAndRepairedWhenOpened)
{
    TTestHome home;
    ProtectSecret(QStringLiteral("f"), QStringLiteral("x"));
    const QString key = SecretKeyPath();
    ASSERT_TRUE(QFileInfo::exists(key));
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(QFileInfo(key).absolutePath()), 0700u);

    ::chmod(QFile::encodeName(key).constData(), 0644);
    ResetSecretKeyCache();
    QString warned;
    SetSecretKeyWarningHandler([&](const QString& t) { warned = t; });
    const QString stored = ProtectSecret(QStringLiteral("f"), QStringLiteral("y"));
    SetSecretKeyWarningHandler(nullptr);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_TRUE(warned.contains(key));
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), stored), QStringLiteral("y"));
}
