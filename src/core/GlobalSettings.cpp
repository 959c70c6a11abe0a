/*
 * Overwrites a settings record in place with the values of a fresh installation. They differ from
 * the member initializers, such as port 8099 instead of 0, so a newly constructed record does not
 * hold the defaults until this has run.
 */
#include "core/GlobalSettings.h"

void SetDefaultSettings(TGlobalSettings& s, int registryLanguage)
{
    s.Language = registryLanguage;
    s.AutostartWithWindows = false;
    s.HideToTrayOnAutostart = true;
    s.MaximizeAppOnDetection = false;
    s.AutoDeleteOldRecordings = true;
    s.AutoDeleteOlderThen_Days = 3;
    s.CameraTitleOverlay = false;
    s.ToolbarVisible = true;
    s.LogVisible = true;
    s.MinimumDelayBetweenEmailSMSAndRecording_min = 5;
    s.SMS_ControlEnabled = false;
    // Cleared explicitly because the record passed in may already hold values.
    s.SMS_Username.clear();
    s.SMS_APIKey.clear();
    s.SMS_Command_DisableDetection = QStringLiteral("OFF");
    s.SMS_Command_EnableDetection = QStringLiteral("ON");
    s.SMS_Command_CheckStatus = QStringLiteral("STATUS");
    s.SMS_Command_MakeSnapshot = QStringLiteral("SHOT");
    s.WebAccess_AllowAccessFromLAN = false;
    s.WebAccess_AllowAccessFromWeb = false;
    s.WebAccess_Port = 8099;
    // No standard account: the list is empty (not one entry with empty name and password).
    s.LimitedUsers.clear();
    s.AdminUser = TUser{QStringLiteral("admin"), QString()};
    s.VideoSplit_min = 120;
}
