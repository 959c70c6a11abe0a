#include "platform/Secrets.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr int kKeyLen = 32;
constexpr int kKeyIdLen = 8;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
const QString kPrefix = QStringLiteral("enc1:");

std::mutex gKeyMutex;
QByteArray gKey;
QString gKeyPathLoaded;
QString gPendingWarning;  // what the last key load found wrong, until taken

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

// Reads up to len bytes; the count read, or -1 on an error.
int ReadUpTo(int fd, char* buf, int len)
{
    int got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, buf + got, static_cast<size_t>(len - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

void SyncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes a new random key to a temporary file beside the key file and puts it
// in place whole: linked when there is no key file (so that of two programs
// starting at once only one key wins), renamed over a key file that is cut
// short. False when it could not be put in place; *lost is then true when
// another program's key got there first.
bool InstallNewKey(const QByteArray& native, const QByteArray& folder, bool replace, bool* lost)
{
    *lost = false;
    QByteArray temp = native + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    unsigned char key[kKeyLen];
    const bool written =
        RAND_bytes(key, kKeyLen) == 1 && ::write(fd, key, kKeyLen) == kKeyLen && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    if (written) {
        if (replace) {
            placed = ::rename(temp.constData(), native.constData()) == 0;
        } else {
            placed = ::link(temp.constData(), native.constData()) == 0;
            *lost = !placed && errno == EEXIST;
        }
    }
    ::unlink(temp.constData());  // after a rename there is nothing left to remove
    if (placed) SyncFolder(folder);
    return placed;
}

// Loads the key, creating it on first use. A key file shorter than a key (a
// crash while it was being made) is no key: a new one replaces it, and what
// was protected with the lost one no longer decrypts. Caller holds gKeyMutex.
bool LoadKeyLocked()
{
    const QString path = SecretKeyPath();
    if (!gKey.isEmpty() && gKeyPathLoaded == path) return true;
    gKey.clear();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    ::chmod(nativeFolder.constData(), 0700);
    const QByteArray native = QFile::encodeName(path);

    // Bounded: each round either reads a key, puts one in place, or finds that
    // another program has just put its own in place.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno != ENOENT) return false;
        bool replace = false;
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
                ::fchmod(fd, 0600);
                const QString text =
                    QStringLiteral(
                        "The key file %1 was readable by other users; its access was restricted to you again")
                        .arg(path);
                qCWarning(lcPlatform, "%s", qUtf8Printable(text));
                gPendingWarning = text;
            }
            QByteArray key(kKeyLen, '\0');
            const int got = ReadUpTo(fd, key.data(), kKeyLen);
            ::close(fd);
            if (got < 0) return false;
            if (got == kKeyLen) {
                gKey = key;
                gKeyPathLoaded = path;
                return true;
            }
            qCWarning(lcPlatform, "the key file %s holds %d of %d bytes; a new key replaces it",
                      native.constData(), got, kKeyLen);
            replace = true;
        }
        bool lost = false;
        if (!InstallNewKey(native, nativeFolder, replace, &lost) && !lost) return false;
    }
    return false;
}

QByteArray KeyId(const QByteArray& key)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.constData()), static_cast<size_t>(key.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), kKeyIdLen);
}
}  // namespace

QString SecretKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Dravik/secret.key");
}

QString TakeSecretKeyWarning()
{
    std::lock_guard lock(gKeyMutex);
    return std::exchange(gPendingWarning, QString());
}

void ResetSecretKeyCache()
{
    std::lock_guard lock(gKeyMutex);
    gKey.clear();
    gKeyPathLoaded.clear();
}

bool IsProtectedSecret(const QString& stored)
{
    // Only what decodes as our form is ours; an older file's clear password may
    // begin with the prefix too.
    if (!stored.startsWith(kPrefix)) return false;
    const QStringView body = QStringView(stored).mid(kPrefix.size());
    for (QChar c : body)
        if (c.unicode() > 0x7f) return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() >= kKeyIdLen + kNonceLen + kTagLen;
}

QString ProtectSecret(const QString& fieldName, const QString& clearText, bool* ok)
{
    if (ok) *ok = true;
    if (clearText.isEmpty()) return {};
    QByteArray key;
    {
        std::lock_guard lock(gKeyMutex);
        if (!LoadKeyLocked()) {
            if (ok) *ok = false;
            return {};
        }
        key = gKey;
    }
    const QByteArray plain = clearText.toUtf8();
    const QByteArray aad = fieldName.toUtf8();
    QByteArray nonce(kNonceLen, '\0');
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagLen, '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool good =
        ctx && RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) == 1;
    if (!good) {
        if (ok) *ok = false;
        return {};
    }
    return kPrefix + QString::fromLatin1((KeyId(key) + nonce + cipher + tag).toBase64());
}

QString UnprotectSecret(const QString& fieldName, const QString& stored, bool* ok)
{
    if (ok) *ok = true;
    if (!IsProtectedSecret(stored)) return stored;
    auto fail = [ok]() {
        if (ok) *ok = false;
        return QString();
    };
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    if (raw.size() < kKeyIdLen + kNonceLen + kTagLen) return fail();
    QByteArray key;
    {
        std::lock_guard lock(gKeyMutex);
        if (!LoadKeyLocked()) return fail();
        key = gKey;
    }
    if (raw.left(kKeyIdLen) != KeyId(key)) return fail();
    const QByteArray nonce = raw.mid(kKeyIdLen, kNonceLen);
    const QByteArray cipher = raw.mid(kKeyIdLen + kNonceLen, raw.size() - kKeyIdLen - kNonceLen - kTagLen);
    QByteArray tag = raw.right(kTagLen);
    const QByteArray aad = fieldName.toUtf8();
    QByteArray plain(cipher.size(), '\0');
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    bool good =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                          static_cast<int>(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<int>(cipher.size())) == 1;
    total = len;
    good = good && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    if (!good) return fail();
    return QString::fromUtf8(plain.left(total + len));
}
