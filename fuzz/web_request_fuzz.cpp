// A browser's request as the web server decides it, over any state and cameras:
// the first bytes choose the state and the caller, the rest are the request's
// fields separated by newlines. Nothing may crash; a refused request changes
// nothing but the log-off flag; a page never carries a camera title's markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QByteArrayList>

#include "web/WebRequest.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > 8192) return 0;
    const std::uint8_t flags = data[0];
    TWebState state;
    state.WebLoggedOff = flags & 1;
    state.WebCamIndex = static_cast<int>(static_cast<std::int8_t>(data[1]));
    const int cameraCount = data[2] % 5;
    const QByteArrayList fields =
        QByteArray(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3)).split('\n');
    auto field = [&](int i) { return i < fields.size() ? fields[i] : QByteArray(); };

    THttpRequest r;
    r.Method = "GET";
    r.Document = QString::fromUtf8(field(0));
    r.Query = field(1);
    r.HasAuthorization = flags & 2;
    r.Username = QString::fromUtf8(field(2));
    r.Password = QString::fromUtf8(field(3));
    r.Host = field(4);
    r.Origin = field(5);
    r.Referer = field(6);
    if (flags & 4) {  // the right credentials
        r.Username = QStringLiteral("admin");
        r.Password = QStringLiteral("pw");
    }
    TWebAccounts accounts;
    accounts.AdminUser = {QStringLiteral("admin"), QStringLiteral("pw")};
    accounts.LimitedUsers = {{QString::fromUtf8(field(7)), QString::fromUtf8(field(8))}};
    std::vector<TWebCamera> cameras;
    for (int i = 0; i < cameraCount; ++i)
        cameras.push_back(
            {QString::fromUtf8(field(9 + i)) + QStringLiteral("<b>"), (flags & 8) != 0, (flags & 16) != 0});

    const TWebState before = state;
    try {
        TWebDecision d = DecideWebRequest(r, state, accounts, QStringLiteral("Orvanta"), 1.0);
        if (!d.Response.Realm.isEmpty()) {
            Check(d.Response.Status == 401);
            Check(state.WebCamIndex == before.WebCamIndex && state.WebFramesWanted == before.WebFramesWanted);
            Check(d.Action == TWebAction::None);
        }
        if (d.Route == TWebRoute::Page) {
            const THttpResponse page =
                AnswerWebPage(d, state, cameras, {QStringLiteral("{camera_name}|{links_to_cameras_here}")},
                              QStringLiteral("Orvanta"));
            Check(page.Status == 200 || page.Status == 404);
            Check(!page.Body.contains("<b>"));
        }
    } catch (const std::exception&) {
        // A camera number that is no number: the request fails, the shown camera stays.
        Check(state.WebCamIndex == before.WebCamIndex);
    }
    return 0;
}
