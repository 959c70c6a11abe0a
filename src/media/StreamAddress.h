#pragma once
// Reading a camera's stream address: the options at its end and the kind of source.

#include <QString>
#include <map>
#include <string>

// ">buffer=0>lowdelay=1>vidsync=0" at the end of an address.
struct TStreamOptions {
    bool NoBuffer = false;  // buffer=0: hand packets on as they arrive
    bool LowDelay = false;  // lowdelay=1: decoder without frame reordering delay
    bool VidSync = true;    // vidsync=0: show frames on arrival, not paced by time stamps
};

struct TStreamAddress {
    QString Address;  // without the options
    TStreamOptions Options;
};

TStreamAddress SplitStreamOptions(const QString& url);

enum TAddressKind { ak_Unknown, ak_Http, ak_Rtsp, ak_Onvif, ak_Test, ak_Other };
TAddressKind ClassifyAddress(const QString& address);

// The demuxer options for an address: time-outs in microseconds where the protocol
// knows them, and the low-latency settings.
std::map<std::string, std::string> DemuxerOptions(TAddressKind kind, const TStreamOptions& options,
                                                  int connectionTimeoutMs, int receiveTimeoutMs,
                                                  bool rtspOverTcp);
