/*
 * Finds cameras by sending a WS-Discovery probe over UDP multicast, then asks each found service
 * address for its manufacturer and model over HTTP. A probe answer passes from the socket through
 * a size and depth limited XML reading into a collector that merges repeated answers, and the
 * resulting list is handed to the libcurl queries, which fill it in place. The same limits and the
 * same reader serve the HTTP answers, so the transfer callback and the parser agree on what is too
 * large. The query step relies on the XAddr that probing found and skips devices without one. A
 * last step turns the list into line-based text.
 */
#include "net/OnvifDiscovery.h"

#include "platform/CurlSupport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <QUuid>
#include <QXmlStreamReader>
#include <curl/curl.h>
#include <algorithm>
#include <memory>
#include <vector>

QString NewOnvifMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray BuildOnvifProbe(const QString& messageId)
{
    return BuildOnvifProbe(messageId, TOnvifProbeType::NetworkVideoTransmitter);
}

QByteArray BuildOnvifProbe(const QString& messageId, TOnvifProbeType type)
{
    QByteArray typeNamespace, probe;
    // The prefix used inside Types is resolved through the xmlns declaration on the envelope, so
    // each case must set both strings to match. Any leaves the declaration empty because its Probe
    // names no type.
    switch (type) {
        case TOnvifProbeType::NetworkVideoTransmitter:
            typeNamespace = " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"";
            probe = "<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>";
            break;
        case TOnvifProbeType::Device:
            typeNamespace = " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";
            probe = "<d:Probe><d:Types>tds:Device</d:Types></d:Probe>";
            break;
        case TOnvifProbeType::Any:
            probe = "<d:Probe/>";
            break;
    }
    // The id is escaped because it is placed in element text; a character such as & or < in a
    // caller's id would otherwise break the envelope.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"" +
           typeNamespace +
           ">"
           "<e:Header><w:MessageID>uuid:" +
           messageId.toHtmlEscaped().toUtf8() +
           "</w:MessageID><w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
           "<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>"
           "<e:Body>" +
           probe + "</e:Body></e:Envelope>";
}

namespace {

// The first address of a list; devices separate them by spaces, some by line ends.
QString FirstAddress(const QString& text)
{
    // Trimming first keeps leading white space from ending the scan at once. " a/x b/x " becomes
    // "a/x b/x", the scan stops at index 3 and the result is "a/x". Blank text gives an empty
    // string.
    const QString t = text.trimmed();
    qsizetype end = 0;
    while (end < t.size() && !t[end].isSpace()) ++end;
    return t.left(end);
}

// The text between `open` and the following `close`; empty when either is missing.
QString Between(const QString& text, QLatin1String open, QLatin1String close)
{
    // The search is case-sensitive and starts looking for the closing text after the opening one,
    // so a stray closing tag earlier in the text is passed over.
    const qsizetype start = text.indexOf(open);
    if (start < 0) return QString();
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0) return QString();
    return text.mid(from, end - from);
}

// Gathers the text of the first element that `matches`, child elements included.
struct TFirstText {
    int Depth = -1;  // depth of the element while inside it
    bool Done = false;
    QString Text;

    // Ignores a matching element nested inside the current one, and those that come after the
    // first has closed. An empty first element also counts as the first, so Text then stays empty.
    void Start(bool matches, int depth)
    {
        if (!Done && Depth < 0 && matches) Depth = depth;
    }
    void Characters(QStringView text)
    {
        if (Depth >= 0) Text += text;
    }
    void End(int depth)
    {
        // Only the end tag at the recorded depth closes the element. With the element at depth 4,
        // a child ending at depth 5 leaves it open, and text after that child is still gathered.
        if (Depth == depth) Depth = -1, Done = true;
    }
};

// The two failures are kept apart because a probe answer that is merely not well-formed gets a
// second try as plain text, while a refused one is dropped.
enum class TRead { Ok, NotWellFormed, Refused };

// One pass over a bounded document, filling each finder with its element's text.
TRead ReadFirstTexts(const QByteArray& xml, int maxDepth,
                     std::initializer_list<std::pair<TFirstText*, bool (*)(QStringView)>> finders)
{
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartElement:
                // Counted before the finders are told, so the root is at depth 1 and a document
                // with exactly maxDepth levels still passes. name() is the local name, which makes
                // the namespace prefix irrelevant to the finders.
                if (++depth > maxDepth) return TRead::Refused;
                for (const auto& [finder, matches] : finders) finder->Start(matches(r.name()), depth);
                break;
            case QXmlStreamReader::EndElement:
                // The finders must see the depth before it is lowered; otherwise End would not get
                // the number that Start stored for the same element.
                for (const auto& [finder, matches] : finders) finder->End(depth);
                --depth;
                break;
            case QXmlStreamReader::Characters:
                for (const auto& [finder, matches] : finders) finder->Characters(r.text());
                break;
            case QXmlStreamReader::DTD:
                // Entity declarations would let a short document expand without limit.
                return TRead::Refused;
            default:
                break;
        }
    }
    // A parse error also ends the loop, so the finders may hold partial text here. Callers use
    // that text only after Ok.
    return r.hasError() ? TRead::NotWellFormed : TRead::Ok;
}

}  // namespace

std::optional<TOnvifProbeAnswer> ReadOnvifProbeAnswer(const QByteArray& datagram)
{
    // Checked before parsing, so an oversized datagram costs neither an XML pass nor the copy made
    // for the plain text search.
    if (datagram.size() > OnvifMaxProbeAnswerBytes) return std::nullopt;
    TFirstText xaddrs, scopes;
    const TRead read = ReadFirstTexts(
        datagram, OnvifMaxProbeAnswerDepth,
        {{&xaddrs,
          [](QStringView n) { return n.compare(QLatin1String("XAddrs"), Qt::CaseInsensitive) == 0; }},
         {&scopes, [](QStringView n) { return n == QLatin1String("Scopes"); }}});
    if (read == TRead::Refused) return std::nullopt;
    TOnvifProbeAnswer answer;
    if (read == TRead::Ok) {
        answer.XAddr = FirstAddress(xaddrs.Text);
        answer.Scopes = scopes.Text.trimmed();
        return answer;
    }
    // Some devices send answers that are not quite XML; their elements are still found as text.
    const QString text = QString::fromUtf8(datagram);
    // This search matches only a bare, unprefixed tag. When it finds nothing the answer is still
    // returned with an empty XAddr, and TOnvifProbeAnswers::Add then files it under its sender.
    answer.XAddr = FirstAddress(Between(text, QLatin1String("<XAddrs>"), QLatin1String("</XAddrs>")));
    // The opening tag is searched without its closing bracket because Scopes may carry attributes.
    // For <Scopes A="x">p q</Scopes> the found text is A="x">p q, and the next line cuts it after
    // the first bracket, leaving "p q".
    const QString scopesText = Between(text, QLatin1String("<Scopes"), QLatin1String("</Scopes>")).trimmed();
    answer.Scopes = scopesText.mid(scopesText.indexOf(QLatin1Char('>')) + 1).trimmed();
    return answer;
}

int OnvifPortFromXAddr(const QString& xaddr)
{
    QString hostPort = xaddr;
    const qsizetype scheme = hostPort.indexOf(QLatin1String("://"));
    if (scheme >= 0) hostPort = hostPort.mid(scheme + 3);
    hostPort = hostPort.section(QLatin1Char('/'), 0, 0);
    const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
    if (colon < 0) return 80;
    const QString digits = hostPort.mid(colon + 1);
    // Five digits at most keep toInt from overflowing; the range check below then turns values
    // such as 0 or 70000 into 80.
    if (digits.isEmpty() || digits.size() > 5) return 80;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 80;
    const int port = digits.toInt();
    return port >= 1 && port <= 65535 ? port : 80;
}

bool TOnvifProbeAnswers::Add(const QByteArray& datagram, const QString& sender)
{
    const std::optional<TOnvifProbeAnswer> answer = ReadOnvifProbeAnswer(datagram);
    if (!answer) return false;
    // Lower case makes two spellings of one address the same device; the entry keeps the spelling
    // that came first. The sender stands in as key when there is no address, so several such
    // answers from one host merge.
    const QString key = (answer->XAddr.isEmpty() ? sender : answer->XAddr).trimmed().toLower();
    qsizetype i = FKeys.indexOf(key);
    if (i < 0) {
        TOnvifDiscoveredDevice device;
        device.RemoteIP = sender;
        device.XAddr = answer->XAddr;
        device.ScopesRaw = answer->Scopes;
        FDevices.append(device);
        // Both lists must grow together, since the index found in FKeys is used directly in
        // FDevices.
        FKeys.append(key);
        i = FDevices.size() - 1;
    } else {
        TOnvifDiscoveredDevice& device = FDevices[i];
        if (device.XAddr.isEmpty()) device.XAddr = answer->XAddr;
        if (device.ScopesRaw.isEmpty()) device.ScopesRaw = answer->Scopes;
    }
    // Worked out after the merge, so Port follows the address the entry now holds, whichever
    // answer supplied it.
    FDevices[i].Port = OnvifPortFromXAddr(FDevices[i].XAddr);
    return true;
}

QByteArray OnvifDeviceInformationRequest()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<s:Body><td:GetDeviceInformation xmlns:td=\"http://www.onvif.org/ver10/device/wsdl\"/>"
           "</s:Body></s:Envelope>";
}

QByteArray OnvifDeviceInformationAction()
{
    // The quotation marks are part of the value: SOAP 1.1 defines the SOAPAction header as a
    // quoted URI.
    return "\"http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation\"";
}

void ReadOnvifDeviceInformation(const QByteArray& xml, QString& manufacturer, QString& model)
{
    // Cleared first, so every early return below leaves both empty and no value of an earlier
    // query survives.
    manufacturer.clear();
    model.clear();
    // An information answer is a few hundred bytes; the bound of the probe answers is ample.
    if (xml.size() > OnvifMaxProbeAnswerBytes) return;
    TFirstText m, n;
    const TRead read =
        ReadFirstTexts(xml, OnvifMaxProbeAnswerDepth,
                       {{&m, [](QStringView name) { return name == QLatin1String("Manufacturer"); }},
                        {&n, [](QStringView name) { return name == QLatin1String("Model"); }}});
    // Unlike the probe answer, a document that is not well-formed gets no plain text search here;
    // names gathered before the error are discarded.
    if (read != TRead::Ok) return;
    manufacturer = m.Text.trimmed();
    model = n.Text.trimmed();
}

QString OnvifDevicesToText(const TOnvifDiscoveredDevices& devices)
{
    const QLatin1String crlf("\r\n");
    QString text;
    for (const TOnvifDiscoveredDevice& d : devices) {
        text += QLatin1String("-new-") + crlf;
        // This line holds the whole service address when there is one, and only otherwise the bare
        // sender address.
        text += QLatin1String("-ip-") + (d.XAddr.isEmpty() ? d.RemoteIP : d.XAddr) + crlf;
        text += QLatin1String("-ipv6-") + crlf;
        if (!d.Manufacturer.isEmpty()) text += QLatin1String("/name/") + d.Manufacturer + crlf;
        if (!d.Model.isEmpty()) text += QLatin1String("/model/") + d.Model + crlf;
        // Scope entries are separated by any control character or space.
        qsizetype i = 0;
        const qsizetype n = d.ScopesRaw.size();
        while (i < n) {
            while (i < n && d.ScopesRaw[i].unicode() <= 32) ++i;
            const qsizetype start = i;
            while (i < n && d.ScopesRaw[i].unicode() > 32) ++i;
            // Trailing separators leave an empty run at the end, which must not become a blank
            // line. "a  b " gives the two lines "a" and "b".
            if (i > start) text += d.ScopesRaw.mid(start, i - start) + crlf;
        }
    }
    return text;
}

namespace {

struct TCurlFreer {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistFreer {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// An information answer beyond what the reader accepts ends the transfer.
size_t CollectBounded(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    // The stored size never passes the limit, so the subtraction cannot go below zero. Returning
    // less than was offered makes libcurl end the transfer with a write error, and Finish then
    // leaves the names empty.
    if (n > size_t(OnvifMaxProbeAnswerBytes - answer->size())) return 0;
    answer->append(data, static_cast<qsizetype>(n));
    return n;
}

}  // namespace

namespace {

struct TMultiFreer {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// One GetDeviceInformation exchange: the handle and everything it points into.
struct TInformationQuery {
    std::unique_ptr<CURL, TCurlFreer> Curl;
    std::unique_ptr<curl_slist, TSlistFreer> Headers;
    QByteArray Url;
    QByteArray Body;
    QByteArray Answer;
    // Position in the caller's device list; queries end in any order, and this leads the result
    // back to its device.
    qsizetype Index = 0;

    // False when no handle could be made.
    bool SetUp(const QString& xaddr, int timeoutMs)
    {
        orvanta::curl::InitOnce();
        Curl.reset(curl_easy_init());
        if (!Curl) return false;
        CURL* c = Curl.get();
        Headers.reset(curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8"));
        // release() is needed because curl_slist_append returns the head of the same list. A reset
        // that still owned that head would free the list it had just been given.
        Headers.reset(curl_slist_append(Headers.release(), "Accept: */*"));
        // The text is a temporary; this is fine because curl_slist_append copies the string.
        Headers.reset(curl_slist_append(Headers.release(),
                                        ("SOAPAction: " + OnvifDeviceInformationAction()).constData()));
        // A header name without a value removes the header, so libcurl does not send Expect and
        // wait for the device to agree before sending the body.
        Headers.reset(curl_slist_append(Headers.release(), "Expect:"));
        Url = xaddr.toUtf8();
        Body = OnvifDeviceInformationRequest();
        curl_easy_setopt(c, CURLOPT_URL, Url.constData());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, and the write callback gets the
        // address of Answer. The query must therefore neither move nor change Body until the
        // transfer has ended.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, Body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(Body.size()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, Headers.get());
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvanta ONVIF discovery");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        // A device that moves its service answers 301/302 to the POST; the query stays a POST.
        curl_easy_setopt(c, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
        // The address comes out of a network answer and a redirect may name another, so both are
        // held to HTTP and HTTPS; a different scheme fails the transfer.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBounded);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &Answer);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        // Covers the whole transfer, connecting and redirects included, so slow redirects do not
        // add up beyond timeoutMs.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        // Keeps libcurl from using signals for timeouts, which would not suit a process with
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PRIVATE, this);
        return true;
    }

    // Manufacturer and model from a finished exchange; left empty unless it succeeded.
    void Finish(CURLcode result, TOnvifDiscoveredDevice& device) const
    {
        if (result != CURLE_OK) return;
        long status = 0;
        curl_easy_getinfo(Curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // libcurl reports CURLE_OK for an HTTP error page too, so the status has to be checked
        // separately before the body is read.
        if (status >= 400) return;
        ReadOnvifDeviceInformation(Answer, device.Manufacturer, device.Model);
    }
};

}  // namespace

void QueryDeviceInformation(TOnvifDiscoveredDevice& device, int timeoutMs)
{
    // Returns before the clearing, so a device without an address keeps the names it had.
    if (device.XAddr.isEmpty()) return;
    device.Manufacturer.clear();
    device.Model.clear();
    TInformationQuery query;
    if (!query.SetUp(device.XAddr, timeoutMs)) return;
    query.Finish(curl_easy_perform(query.Curl.get()), device);
}

void QueryDevicesInformation(TOnvifDiscoveredDevices& devices, int timeoutMs, int maxInFlight,
                             const TOnvifInformationArrived& arrived)
{
    // With a limit of 0 nothing would ever be started and the loop below would never end.
    maxInFlight = std::max(1, maxInFlight);
    // Holds indexes into devices, so the list must keep its size and order until this call
    // returns, including while arrived runs.
    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < devices.size(); ++i)
        if (!devices[i].XAddr.isEmpty()) waiting.append(i);
    if (waiting.isEmpty()) return;
    orvanta::curl::InitOnce();
    std::unique_ptr<CURLM, TMultiFreer> multi(curl_multi_init());
    // Reached once for each waiting device, whichever way its query ends, and after its fields are
    // final, so a caller may count the calls.
    auto done = [&](qsizetype index) {
        if (arrived) arrived(index, devices[index]);
    };
    if (!multi) {
        // As QueryDeviceInformation does when it cannot make a handle: fields cleared.
        for (const qsizetype i : waiting) {
            devices[i].Manufacturer.clear();
            devices[i].Model.clear();
            done(i);
        }
        return;
    }
    // Each query's timeout runs from when it is added, so only maxInFlight are added at once.
    std::vector<std::unique_ptr<TInformationQuery>> inFlight;
    qsizetype next = 0;
    // Each round fills the free slots, drives the transfers, collects the finished ones and then
    // waits. With 20 devices and a limit of 16, the first 16 start together and the other 4 follow
    // as slots come free.
    while (next < waiting.size() || !inFlight.empty()) {
        while (next < waiting.size() && int(inFlight.size()) < maxInFlight) {
            const qsizetype index = waiting[next++];
            TOnvifDiscoveredDevice& device = devices[index];
            device.Manufacturer.clear();
            device.Model.clear();
            auto query = std::make_unique<TInformationQuery>();
            query->Index = index;
            // A query that cannot start counts as ended with empty fields. It takes no slot, so
            // the inner loop goes straight on to the next device.
            if (!query->SetUp(device.XAddr, timeoutMs) ||
                curl_multi_add_handle(multi.get(), query->Curl.get()) != CURLM_OK) {
                done(index);
                continue;
            }
            inFlight.push_back(std::move(query));
        }
        // The filling loop stops with nothing in flight only when no device is waiting, so this
        // continue leads to the end of the outer loop.
        if (inFlight.empty()) continue;
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            // Cannot go on: what is in flight ends unanswered.
            for (const auto& query : inFlight) {
                curl_multi_remove_handle(multi.get(), query->Curl.get());
                done(query->Index);
            }
            // Frees the slots; devices still waiting are started in the next round.
            inFlight.clear();
            continue;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const auto it = std::find_if(inFlight.begin(), inFlight.end(), [&](const auto& q) {
                return q->Curl.get() == message->easy_handle;
            });
            if (it == inFlight.end()) continue;
            // Taken out of the vector before the erase, so the handle and its buffers live on
            // until Finish and the callback are done.
            const std::unique_ptr<TInformationQuery> query = std::move(*it);
            inFlight.erase(it);
            // Read before the handle is removed, because curl_multi_remove_handle invalidates the
            // message.
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi.get(), query->Curl.get());
            query->Finish(result, devices[query->Index]);
            done(query->Index);
        }
        // Sleeps until a socket is ready or 100 ms have passed, which avoids a busy loop. With no
        // transfer running it is skipped, so new queries start at once.
        if (!inFlight.empty() && running > 0) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
}

TOnvifDiscoveredDevices ProbeOnvifDevices(const QList<QByteArray>& probes, int answerTimeMs)
{
    QUdpSocket socket;  // UDP sockets may broadcast by default
    // Multicast never goes through a proxy; without this, binding asks the system's proxy
    // settings on a thread of their own.
    socket.setProxy(QNetworkProxy::NoProxy);
    // Port 0 lets the system pick a free port. Devices answer to the port the probe came from, so
    // sending and receiving must share this socket.
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) return {};
    const QHostAddress group(QStringLiteral("239.255.255.250"));
    bool anySent = false;
    // One probe sent in full is enough to go on. If none went out, or the list is empty, the
    // function returns at once instead of waiting for answers.
    for (const QByteArray& probe : probes)
        if (socket.writeDatagram(probe, group, 3702) == probe.size()) anySent = true;
    if (!anySent) return {};
    QElapsedTimer sent;
    sent.start();
    TOnvifProbeAnswers answers;
    // The number of devices is unknown, so the full time is used even after answers arrive. Of
    // 3000 ms, an answer at 400 ms leaves a next wait of at most 2600 ms.
    for (qint64 left = answerTimeMs; left > 0; left = answerTimeMs - sent.elapsed()) {
        // A receive error counts as no answer.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(left))) continue;
        while (socket.hasPendingDatagrams()) {
            const qint64 size = socket.pendingDatagramSize();
            if (size < 0 || size > OnvifMaxProbeAnswerBytes) {
                // A read of zero bytes takes the datagram off the queue; left there, it would be
                // met again on every pass of this loop.
                socket.readDatagram(nullptr, 0);  // dropped unread
                continue;
            }
            QByteArray datagram(size, Qt::Uninitialized);
            QHostAddress sender;
            const qint64 got = socket.readDatagram(datagram.data(), size, &sender);
            if (got < 0) continue;
            // The buffer was not initialised, so it is cut to the bytes actually received before
            // anything parses it.
            datagram.truncate(got);
            // The result is not needed: a datagram that Add refuses leaves the collection as it
            // was.
            answers.Add(datagram, sender.toString());
        }
    }
    return answers.Devices();
}

TOnvifDiscoveredDevices DiscoverOnvifDevices(int answerTimeMs, bool withInformation, int queryTimeoutMs,
                                             const TOnvifInformationArrived& arrived)
{
    TOnvifDiscoveredDevices devices = ProbeOnvifDevices({BuildOnvifProbe(NewOnvifMessageId())}, answerTimeMs);
    // Starts only after the whole answer time has passed. In the worst case 20 silent devices with
    // the default times take two rounds of queries, about 3000 + 2 * 1200 = 5400 ms.
    if (withInformation) QueryDevicesInformation(devices, queryTimeoutMs, OnvifMaxQueriesInFlight, arrived);
    return devices;
}

QString OnvifDevicesToText(int answerTimeMs)
{
    return OnvifDevicesToText(DiscoverOnvifDevices(answerTimeMs, true, 1200));
}
