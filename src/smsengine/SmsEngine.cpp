// The two exported functions: arguments checked, the work done by the gateway
// client, the result copied into the caller's buffer. Nothing else leaves the library.
#include "smsengine/SmsEngine.h"

#include "smsengine/Gateway.h"

#include <QString>
#include <algorithm>
#include <cstring>

namespace {

QString Str(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Copies as much of text as fits before the terminator, never a surrogate half.
void Put(char16_t* buffer, int size, const QString& text)
{
    qsizetype n = std::min<qsizetype>(text.size(), size - 1);
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate()) --n;
    if (n > 0) std::memcpy(buffer, text.utf16(), size_t(n) * sizeof(char16_t));
    buffer[n] = u'\0';
}

}  // namespace

extern "C" int SendSMS(const char16_t* Username, const char16_t* APIKey, const char16_t* PhoneNumber,
                       const char16_t* Text, char16_t* ErrorBuffer, int ErrorBufferSize)
{
    if (!Username || !APIKey || !PhoneNumber || !Text || !ErrorBuffer || ErrorBufferSize <= 0) return 0;
    try {
        const TSmsResult r =
            SmsSend(ReadSmsSettings(), Str(Username), Str(APIKey), Str(PhoneNumber), Str(Text));
        if (r.Ok) return 1;
        Put(ErrorBuffer, ErrorBufferSize, r.Text);
        return 0;
    } catch (...) {
        Put(ErrorBuffer, ErrorBufferSize, QStringLiteral("internal error"));
        return 0;
    }
}

extern "C" int GetSMS(const char16_t* Username, const char16_t* APIKey, char16_t* Buffer, int BufferSize)
{
    if (!Username || !APIKey || !Buffer || BufferSize <= 0) return 0;
    try {
        const TSmsResult r = SmsFetch(ReadSmsSettings(), Str(Username), Str(APIKey), BufferSize);
        // A fetch's text was laid out to fit; Put would cut only an error text.
        Put(Buffer, BufferSize, r.Text);
        return r.Ok ? 1 : 0;
    } catch (...) {
        Put(Buffer, BufferSize, QStringLiteral("internal error"));
        return 0;
    }
}
