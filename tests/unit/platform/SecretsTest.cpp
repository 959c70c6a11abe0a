#include "platform/Secrets.h"

#include "TestHome.h"

#include <QDir>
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
    EXPECT_EQ(UnprotectSecret(QStringLiteral("ipcam_Password"), stored, &ok),
              QStringLiteral("pässwörd \"1\""));
    EXPECT_TRUE(ok);

    // Copied into another field it does not decrypt.
    EXPECT_EQ(UnprotectSecret(QStringLiteral("notification_SMTPPassword"), stored, &ok), QString());
    EXPECT_FALSE(ok);

    // A changed byte fails the tag check.
    QString tampered = stored;
    tampered[tampered.size() - 3] =
        tampered[tampered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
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
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), QStringLiteral("plain old"), &ok),
              QStringLiteral("plain old"));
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
    const QString stored = ProtectSecret(QStringLiteral("f"), QStringLiteral("y"));
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_TRUE(TakeSecretKeyWarning().contains(key));
    EXPECT_TRUE(TakeSecretKeyWarning().isEmpty());  // told once
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), stored), QStringLiteral("y"));
}

// Only a value that decodes as our protected form is taken for one; any other
// text, also one that begins with the prefix, is a clear password of an older file.
TEST(Secrets, ClearTextThatBeginsWithThePrefixReadsAsItself)
{
    TTestHome home;
    const QString protectedForm = ProtectSecret(QStringLiteral("f"), QStringLiteral("x"));
    const QString clearTexts[] = {
        QStringLiteral("enc1:"),
        QStringLiteral("enc1:hunter2"),
        QStringLiteral("enc1:my secret"),
        QStringLiteral("enc1:QUJD"),  // base64, but far too short
        QStringLiteral("enc1:") + QString(40, QLatin1Char('*')),
        protectedForm + QStringLiteral("!"),
        QStringLiteral("enc1:") + QString(44, QLatin1Char('A')),  // base64 of 33 bytes: shorter than our form
        QStringLiteral("ENC1:") + protectedForm.mid(5),
    };
    for (const QString& text : clearTexts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(IsProtectedSecret(text));
        bool ok = false;
        EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), text, &ok), text);
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(IsProtectedSecret(protectedForm));
    // Our form under a key we do not have is still ours: it fails, it is not clear text.
    const QString foreign = QStringLiteral("enc1:") + QString(48, QLatin1Char('A'));
    EXPECT_TRUE(IsProtectedSecret(foreign));
    bool ok = true;
    EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), foreign, &ok), QString());
    EXPECT_FALSE(ok);
}

// A key file cut short (a crash between creating and writing it) is no key:
// a new one is made in its place, so that saving secrets works again; what
// was protected before reads as empty, with the failure reported.
TEST(Secrets, EmptyOrShortKeyFileIsReplacedByANewKey)
{
    for (int length : {0, 1, 31}) {
        SCOPED_TRACE(length);
        TTestHome home;
        const QString older = ProtectSecret(QStringLiteral("f"), QStringLiteral("before"));
        const QString key = SecretKeyPath();
        {
            QFile f(key);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(length, '\x5a'));
        }
        ResetSecretKeyCache();
        bool ok = false;
        const QString stored = ProtectSecret(QStringLiteral("f"), QStringLiteral("after"), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(QFileInfo(key).size(), 32);
        EXPECT_EQ(ModeOf(key), 0600u);
        EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), stored, &ok), QStringLiteral("after"));
        EXPECT_TRUE(ok);
        EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), older, &ok), QString());
        EXPECT_FALSE(ok);
        // The new key is the one a later run finds.
        ResetSecretKeyCache();
        EXPECT_EQ(UnprotectSecret(QStringLiteral("f"), stored, &ok), QStringLiteral("after"));
        EXPECT_TRUE(ok);
        // Nothing but the key is left in its folder.
        EXPECT_EQ(QDir(QFileInfo(key).absolutePath())
                      .entryList(QDir::Files | QDir::Hidden)
                      .filter(QStringLiteral("secret")),
                  QStringList{QStringLiteral("secret.key")});
    }
}
