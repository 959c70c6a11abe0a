#pragma once
// The SMS gateway's REST interface (TextMagic v2: headers X-TM-Username and X-TM-Key,
// POST /api/v2/messages, GET /api/v2/replies, DELETE /api/v2/replies/{id}) over
// libcurl, HTTPS only, the certificate always verified. Blocking; any thread; no
// state shared between calls. No API key reaches an error text.

#include <QString>

// Read from the registry key Software\Dravik at every call.
struct TSmsSettings {
    QString BaseUrl = QStringLiteral("https://rest.textmagic.com");  // "sms_GatewayURL"
    QString ExtraCaFile;                                             // "sms_CAFile"
    int TimeoutMs = 20000;                                           // "sms_TimeoutMs": one whole request
};

inline constexpr int SmsConnectTimeoutMs = 10000;

TSmsSettings ReadSmsSettings();

struct TSmsResult {
    bool Ok = false;
    QString Text;  // the inbound layout on success of a fetch; else the error
};

TSmsResult SmsSend(const TSmsSettings& settings, const QString& username, const QString& apiKey,
                   const QString& phones, const QString& text);

// capacity: the caller's buffer in UTF-16 code units, terminator included. A message
// goes into the text only once the gateway has removed it.
TSmsResult SmsFetch(const TSmsSettings& settings, const QString& username, const QString& apiKey,
                    int capacity);
