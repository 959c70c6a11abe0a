#pragma once
// The SMS tests of the windows: the camera window's "Send Test SMS" and the general
// settings' "Test Connection" of the inbound account. The request runs on a worker
// thread while the windows keep painting; the wait cursor shows meanwhile.
// Thread: main thread.

#include "core/AppContext.h"
#include "notify/Sms.h"

class QWidget;

// GetSMS with a buffer of bufferChars characters: true and the trimmed text, or false.
using TSmsGetFn =
    std::function<bool(const QString& username, const QString& apiKey, int bufferChars, QString& buffer)>;

// The service's address as the connection test names it.
inline constexpr const char* kSmsServiceAddress = "https://www.textmagic.com";

// The values as typed in the window; send is the library's SendSMS unless a test gives another.
bool SendTestSms(TAppContext& app, const QString& username, const QString& apiKey, const QString& phone,
                 QWidget* parent, const TSmsNotifier::TSendFn& send = SendSmsThroughLibrary);
// GetSMS with a 50-character buffer and the account typed in the settings window.
bool TestSmsConnection(TAppContext& app, const QString& username, const QString& apiKey, QWidget* parent,
                       const TSmsGetFn& get = GetSmsThroughLibrary);
