/*
 * Splits the options off a stream address, sorts the address by its scheme and builds the option
 * map for the demuxer. The functions keep no state: the options from SplitStreamOptions and the
 * kind from ClassifyAddress are what DemuxerOptions takes. Unknown options and schemes raise no
 * error.
 */
#include "media/StreamAddress.h"

#include <QStringList>

TStreamAddress SplitStreamOptions(const QString& url)
{
    TStreamAddress result;
    const qsizetype first = url.indexOf(QLatin1Char('>'));
    if (first < 0) {
        result.Address = url.trimmed();
        return result;
    }
    result.Address = url.left(first).trimmed();
    const QStringList parts = url.mid(first + 1).split(QLatin1Char('>'), Qt::SkipEmptyParts);
    // Keys ignore case and surrounding spaces, unknown keys are skipped and the last of a repeated
    // key wins. ">Buffer = 0>foo=3" just sets NoBuffer.
    for (const QString& part : parts) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("buffer"))
            result.Options.NoBuffer = value == QLatin1String("0");
        else if (key == QLatin1String("lowdelay"))
            result.Options.LowDelay = value == QLatin1String("1");
        else if (key == QLatin1String("vidsync"))
            result.Options.VidSync = value != QLatin1String("0");
    }
    return result;
}

TAddressKind ClassifyAddress(const QString& address)
{
    // Only the prefix counts, in any case. Text without a listed scheme, such as a plain path,
    // gives ak_Other, and blank text ak_Unknown.
    const QString a = address.trimmed().toLower();
    if (a.isEmpty()) return ak_Unknown;
    if (a.startsWith(QLatin1String("http://")) || a.startsWith(QLatin1String("https://"))) return ak_Http;
    if (a.startsWith(QLatin1String("rtsp://")) || a.startsWith(QLatin1String("rtsps://"))) return ak_Rtsp;
    if (a.startsWith(QLatin1String("onvif://"))) return ak_Onvif;
    if (a.startsWith(QLatin1String("test://"))) return ak_Test;
    return ak_Other;
}

std::map<std::string, std::string> DemuxerOptions(TAddressKind kind, const TStreamOptions& options,
                                                  int connectionTimeoutMs, int receiveTimeoutMs,
                                                  bool rtspOverTcp)
{
    std::map<std::string, std::string> o;
    // Widened before multiplying, since 3000000 ms is already too many microseconds for a 32-bit
    // int.
    const auto us = [](int ms) { return std::to_string(static_cast<long long>(ms) * 1000); };
    if (kind == ak_Rtsp) {
        // The socket time-out of RTSP is "timeout" (microseconds); it also bounds the
        // wait for the first reply. The interrupt callback is the guard for the rest.
        o["timeout"] = us(std::max(connectionTimeoutMs, receiveTimeoutMs));
        o["rtsp_transport"] = rtspOverTcp ? "tcp" : "udp";
        if (options.NoBuffer) o["reorder_queue_size"] = "0";
    } else if (kind == ak_Http) {
        // The longer time-out wins: 5000 and 10000 ms give "10000000". With FFmpeg's own
        // reconnecting off, a dropped connection reaches the source thread, whose rules decide on
        // the re-open.
        o["timeout"] = us(std::max(connectionTimeoutMs, receiveTimeoutMs));
        o["reconnect"] = "0";
        o["multiple_requests"] = "0";
    }
    if (options.NoBuffer) {
        o["fflags"] = "nobuffer";
        o["max_delay"] = "0";
    }
    if (options.LowDelay) {
        // Start fast: a live camera shows its format in its first packets.
        o["probesize"] = "65536";
        o["analyzeduration"] = "1000000";
    }
    return o;
}
