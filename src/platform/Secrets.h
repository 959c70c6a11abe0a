#pragma once
// Secrets at rest (passwords, access keys): "enc1:" followed by base64 of
// key id (8 bytes) | nonce (12) | AES-256-GCM ciphertext | tag (16). The field's
// name is the associated data, so a value copied into another field does not
// decrypt. The key is 32 random bytes in $XDG_CONFIG_HOME/Dravik/secret.key
// (mode 0600, in a 0700 folder), written whole to a temporary file and then
// linked into place, so that no crash leaves a key file without its key; a key
// file cut short all the same counts as no key, and a new one replaces it.
// Thread: any (the key is loaded once under a lock).

#include <QString>
#include <functional>

// Protected form of a clear value; an empty value stays empty. When no key can
// be made, the result is empty and *ok is false.
QString ProtectSecret(const QString& fieldName, const QString& clearText, bool* ok = nullptr);
// Clear form of a stored value. Text that is not the protected form is clear
// text and reads as itself. A value that does not decrypt gives an empty text
// and *ok false.
QString UnprotectSecret(const QString& fieldName, const QString& stored, bool* ok = nullptr);
// True for the protected form: the prefix, then base64 of at least a key id,
// a nonce and a tag. Anything else, also text that merely begins with the
// prefix, is clear text.
bool IsProtectedSecret(const QString& stored);

QString SecretKeyPath();
// The warning of the last key load that found the key file readable by group or
// others (its mode is set back to 0600), once; empty when there is none. The
// program shows it in its message list.
QString TakeSecretKeyWarning();
// Forgets the loaded key (tests switch homes).
void ResetSecretKeyCache();
