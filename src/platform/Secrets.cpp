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
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kKeyLen = 32;
constexpr int kKeyIdLen = 8;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
const QString kPrefix = QStringLiteral("enc1:");

std::mutex gKeyMutex;
QByteArray gKey;
QString gKeyPathLoaded;
std::function<void(const QString&)> gWarn;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool ReadAll(int fd, char* buf, int len)
{
    int got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, buf + got, static_cast<size_t>(len - got));
        if (n <= 0) return false;
        got += static_cast<int>(n);
    }
    return true;
}

// Loads the key, creating it on first use. Caller holds gKeyMutex.
bool LoadKeyLocked()
{
    const QString path = SecretKeyPath();
    if (!gKey.isEmpty() && gKeyPathLoaded == path) return true;
    gKey.clear();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray native = QFile::encodeName(path);

    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        unsigned char key[kKeyLen];
        bool okWrite = RAND_bytes(key, kKeyLen) == 1 &&
                       ::write(fd, key, kKeyLen) == kKeyLen && ::fsync(fd) == 0;
        ::close(fd);
        if (!okWrite) {
            ::unlink(native.constData());
            return false;
        }
    } else if (errno != EEXIST) {
        return false;
    }

    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
        const QString text = QStringLiteral("The key file %1 was readable by other users; its access was restricted to you again").arg(path);
        qCWarning(lcPlatform, "%s", qUtf8Printable(text));
        if (gWarn) gWarn(text);
    }
    QByteArray key(kKeyLen, '\0');
    const bool okRead = ReadAll(fd, key.data(), kKeyLen);
    ::close(fd);
    if (!okRead) return false;
    gKey = key;
    gKeyPathLoaded = path;
    return true;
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

void SetSecretKeyWarningHandler(std::function<void(const QString&)> handler)
{
    std::lock_guard lock(gKeyMutex);
    gWarn = std::move(handler);
}

void ResetSecretKeyCache()
{
    std::lock_guard lock(gKeyMutex);
    gKey.clear();
    gKeyPathLoaded.clear();
}

bool IsProtectedSecret(const QString& stored) { return stored.startsWith(kPrefix); }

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
    bool good = ctx && RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceLen) == 1 &&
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
    bool good = ctx &&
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
