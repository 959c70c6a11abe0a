#pragma once
// The program-wide settings record (stored in settings.dat).
// Thread: main thread; the SMS command thread reads it through hand-over to the main thread.

#include "core/Camera.h"

#include <QString>
#include <vector>

struct TGlobalSettings {
    int Language = 0;
    bool AutostartWithWindows = false;
    bool HideToTrayOnAutostart = false;
    bool MaximizeAppOnDetection = false;
    bool AutoDeleteOldRecordings = false;
    int AutoDeleteOlderThen_Days = 0;
    bool CameraTitleOverlay = false;
    bool ToolbarVisible = false;
    bool LogVisible = false;
    int MinimumDelayBetweenEmailSMSAndRecording_min = 0;
    bool SMS_ControlEnabled = false;
    QString SMS_Username;
    QString SMS_APIKey;
    QString SMS_Command_DisableDetection;
    QString SMS_Command_EnableDetection;
    QString SMS_Command_CheckStatus;
    QString SMS_Command_MakeSnapshot;
    bool WebAccess_AllowAccessFromLAN = false;
    bool WebAccess_AllowAccessFromWeb = false;
    int WebAccess_Port = 0;
    std::vector<TUser> LimitedUsers;
    TUser AdminUser;
    int VideoSplit_min = 0;
};

// Every field to its default; registryLanguage is the index of the language
// that the registry value "Language" names (0 when none).
void SetDefaultSettings(TGlobalSettings& settings, int registryLanguage);
