#pragma once
// The settings.dat format: bytes to the settings record and back, with no file
// access and no program state.

#include "core/BinaryStream.h"
#include "core/GlobalSettings.h"
#include "core/StoredCameraList.h"  // TSecretWriter, TSecretReader

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

constexpr int32_t kSettingsVersion = 49;

// Names under which the secret fields of the settings are protected.
extern const char* const kSettingsSMSAPIKeyField;
extern const char* const kSettingsLimitedUserPasswordField;
extern const char* const kSettingsAdminPasswordField;

// The content of settings.dat in the current version. Throws TStoreError when
// a secret cannot be protected.
QByteArray EncodeSettings(const TGlobalSettings& settings, const TSecretWriter& secrets);

// Reads the fields in order into settings and legacyOutputFolder, storing each
// value as soon as it is read, so that a read error (TBinaryReadError) leaves
// the fields read so far changed and the rest as they were.
void DecodeSettings(QByteArrayView data, TGlobalSettings& settings, QString& legacyOutputFolder,
                    const TSecretReader& secrets);

// True when the whole content can be read.
bool SettingsDecodeWhole(QByteArrayView data);
