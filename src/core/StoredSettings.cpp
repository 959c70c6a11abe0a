/*
 * Converts the settings record to one flat byte sequence and back. The format has no field tags,
 * so the order of the calls is the layout: EncodeSettings and DecodeSettings have to walk the same
 * fields in the same order. The encoder writes the current version alone, while the decoder
 * branches on the stored version to skip, read or fill in what older layouts differ in. Secret
 * fields pass through the caller's callbacks on both sides. SettingsDecodeWhole runs the same
 * decoder on a throwaway record to test whether the content can be read.
 */
#include "core/StoredSettings.h"

#include <algorithm>

const char* const kSettingsSMSAPIKeyField = "SMS_APIKey";
// One name serves the password of each limited account, so the callbacks cannot tell from it which
// account they handle.
const char* const kSettingsLimitedUserPasswordField = "LimitedUsers_Password";
const char* const kSettingsAdminPasswordField = "AdminUser_Password";

namespace {
QString Store(const TSecretWriter& secrets, const char* field, const QString& clear)
{
    // An empty std::function throws when called, hence the test before the call.
    return secrets ? secrets(QString::fromLatin1(field), clear) : clear;
}

QString ReadSecret(TBinaryReader& in, const TSecretReader& secrets, const char* field)
{
    // The string is taken from the stream whether or not a reader is set, so the position is right
    // for the next field.
    const QString stored = in.String();
    return secrets ? secrets(QString::fromLatin1(field), stored) : stored;
}
}  // namespace

// A field added or dropped here needs a higher kSettingsVersion and a matching version check in
// DecodeSettings, or existing files would be read out of step from that field on.
QByteArray EncodeSettings(const TGlobalSettings& s, const TSecretWriter& secrets)
{
    TBinaryWriter out;
    out.Int32(kSettingsVersion);
    out.Int32(s.Language);
    out.Bool(s.AutostartWithWindows);
    out.Bool(s.HideToTrayOnAutostart);
    out.Bool(s.MaximizeAppOnDetection);
    out.Byte(1);  // retired flag, kept for older readers
    out.Bool(s.AutoDeleteOldRecordings);
    out.Int32(15);  // retired number, kept for older readers
    out.Int32(s.AutoDeleteOlderThen_Days);
    // DecodeSettings reads a string at this place in every version, so an empty one still has to
    // be written.
    out.String(QString());  // the former program-wide output folder
    out.Bool(s.CameraTitleOverlay);
    out.Int32(s.MinimumDelayBetweenEmailSMSAndRecording_min);
    out.Bool(s.SMS_ControlEnabled);
    out.String(s.SMS_Username);
    out.String(Store(secrets, kSettingsSMSAPIKeyField, s.SMS_APIKey));
    out.String(s.SMS_Command_DisableDetection);
    out.String(s.SMS_Command_EnableDetection);
    out.String(s.SMS_Command_CheckStatus);
    out.String(s.SMS_Command_MakeSnapshot);
    out.Bool(s.WebAccess_AllowAccessFromLAN);
    out.Bool(s.WebAccess_AllowAccessFromWeb);
    out.Int32(s.WebAccess_Port);
    out.Int32(static_cast<int32_t>(s.LimitedUsers.size()));
    for (const TUser& u : s.LimitedUsers) {
        out.String(u.Username);
        out.String(Store(secrets, kSettingsLimitedUserPasswordField, u.Password));
    }
    out.String(s.AdminUser.Username);
    out.String(Store(secrets, kSettingsAdminPasswordField, s.AdminUser.Password));
    out.Int32(s.VideoSplit_min);
    out.Bool(s.ToolbarVisible);
    out.Bool(s.LogVisible);
    return out.Data();
}

void DecodeSettings(QByteArrayView data, TGlobalSettings& s, QString& legacyOutputFolder,
                    const TSecretReader& secrets)
{
    TBinaryReader in(data);
    // A file marked version 60 is read by the version 49 layout, while one marked 45 keeps its
    // number; the checks below use this capped value.
    const int32_t v = std::min(in.Int32(), kSettingsVersion);
    s.Language = in.Int32();
    s.AutostartWithWindows = in.Bool();
    s.HideToTrayOnAutostart = in.Bool();
    s.MaximizeAppOnDetection = in.Bool();
    in.Byte();
    s.AutoDeleteOldRecordings = in.Bool();
    in.Int32();
    s.AutoDeleteOlderThen_Days = in.Int32();
    legacyOutputFolder = in.String();
    // Layouts up to version 48 hold one more byte here; leaving it unread would shift each later
    // field by one.
    if (v <= 48) in.Byte();
    s.CameraTitleOverlay = in.Bool();
    s.MinimumDelayBetweenEmailSMSAndRecording_min = in.Int32();
    s.SMS_ControlEnabled = in.Bool();
    s.SMS_Username = in.String();
    s.SMS_APIKey = ReadSecret(in, secrets, kSettingsSMSAPIKeyField);
    s.SMS_Command_DisableDetection = in.String();
    s.SMS_Command_EnableDetection = in.String();
    s.SMS_Command_CheckStatus = in.String();
    s.SMS_Command_MakeSnapshot = in.String();
    s.WebAccess_AllowAccessFromLAN = in.Bool();
    s.WebAccess_AllowAccessFromWeb = in.Bool();
    if (v <= 40) {
        // The single account of older versions; only version 40 keeps it
        // until the account fields that follow replace it.
        const QString name = in.String();
        const QString password = ReadSecret(in, secrets, kSettingsAdminPasswordField);
        if (v == 40) s.AdminUser = TUser{name, password};
    }
    if (v >= 36)
        s.WebAccess_Port = in.Int32();
    else
        s.WebAccess_Port = 8099;
    if (v >= 40) {
        // Each account is at least its two string counts.
        const int32_t n = in.Count(8);
        // Cleared only after the count was read, so a read error in the count leaves the previous
        // accounts in place.
        s.LimitedUsers.clear();
        for (int32_t i = 0; i < n; ++i) {
            TUser& u = s.LimitedUsers.emplace_back();
            u.Username = in.String();
            u.Password = ReadSecret(in, secrets, kSettingsLimitedUserPasswordField);
        }
        s.AdminUser.Username = in.String();
        s.AdminUser.Password = ReadSecret(in, secrets, kSettingsAdminPasswordField);
        s.VideoSplit_min = in.Int32();
    } else {
        s.AdminUser = TUser{QStringLiteral("admin"), QString()};
        s.LimitedUsers.clear();
        s.VideoSplit_min = 120;
    }
    // Files of versions below 46 end before these flags, which then keep the values the caller's
    // record came with.
    if (v >= 46) {
        s.ToolbarVisible = in.Bool();
        s.LogVisible = in.Bool();
    }
}

bool SettingsDecodeWhole(QByteArrayView data)
{
    TGlobalSettings scratch;
    QString legacy;
    try {
        // With no secret reader the stored values are taken as they are, so the result depends on
        // the layout and not on whether the secrets can be unprotected.
        DecodeSettings(data, scratch, legacy, {});
        return true;
    } catch (const TBinaryReadError&) {
        return false;
    }
}
