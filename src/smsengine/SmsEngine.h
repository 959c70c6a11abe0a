#pragma once
// The program's SMS service library (libsmsengine.so): two C functions, imported by
// the program by name. Strings are zero-terminated UTF-16; buffer sizes count
// UTF-16 code units and include the terminator, and nothing is ever written at or
// past them. Both return exactly 1 on success and 0 on failure; a null pointer or a
// size of 0 or less gives 0 without writing anything. No exception leaves them.
//
// Settings (registry key Software\Dravik): "sms_GatewayURL" the gateway's https
// address (default https://rest.textmagic.com), "sms_CAFile" a PEM file of
// certificates trusted besides the system's, "sms_TimeoutMs" the limit of one whole
// request (default 20000; the connect limit is 10000 or this, whichever is less).

#ifdef __cplusplus
extern "C" {
#endif

#define SMSENGINE_API __attribute__((visibility("default")))

// Sends Text to PhoneNumber (one number or a comma-separated list) through the
// account. On failure a description of the error (never holding the API key) is
// written to ErrorBuffer, cut to fit it.
SMSENGINE_API int SendSMS(const char16_t* Username, const char16_t* APIKey, const char16_t* PhoneNumber,
                          const char16_t* Text, char16_t* ErrorBuffer, int ErrorBufferSize);

// Fetches the account's inbound messages, oldest first, into Buffer as
// "text{#}sender{#}MM/DD/YY hh:nn:ss{#}" per message (the time in UTC); an empty
// string when there is none. Only whole messages are written; a message written is
// removed at the gateway, so each comes once; the ones that did not fit come with a
// later call. A "{#}" inside a text or sender is written as "{ #}". On failure the
// buffer holds a description of the error.
SMSENGINE_API int GetSMS(const char16_t* Username, const char16_t* APIKey, char16_t* Buffer, int BufferSize);

#ifdef __cplusplus
}
#endif
