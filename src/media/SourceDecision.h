#pragma once
// What the source thread does after each open and each pump of its session: the
// connection-event rules of the video component (see VideoGrabber.h) in one pure
// function, so that every case can be checked without a stream.
//
// A source that never delivered, or whose one re-open ended or failed before a
// picture, is lost. A stall (nothing within the receive time-out, connection up)
// is announced and re-opened once; a peer that ends the stream or drops the
// connection is re-opened once quietly. Refused credentials end the source.
// A stop request is not seen here: the thread ends without an event on it.

enum TOpenResult { or_Ok, or_Auth, or_Fail };
// pr_Stalled: nothing arrived within the receive time-out while the connection
// stayed up; pr_End: the peer ended the stream or the connection failed.
enum TPumpResult { pr_Ok, pr_End, pr_Stalled, pr_Auth };

struct TLinkState {
    bool Started = false;       // the first frame has been announced
    bool Reconnecting = false;  // an announced re-open is under way
    bool QuietRetry = false;    // a quiet re-open is under way
};

struct TPumpOutcome {
    TPumpResult Result = pr_Ok;
    bool NewFrame = false;  // the pump delivered at least one frame
};

enum TLinkNotice { ln_None, ln_Started, ln_Reconnected };
enum TLinkAction {
    la_GoOn,               // keep pumping
    la_ReopenQuietly,      // re-open without an event
    la_AnnounceAndReopen,  // post se_Reconnecting, then re-open
    la_Lost,               // post se_Lost and end
    la_AuthNeeded,         // post se_AuthNeeded and end
};

struct TSourceStep {
    TLinkNotice Notice = ln_None;  // posted first (se_Started / se_Reconnected)
    TLinkAction Action = la_GoOn;
    bool operator==(const TSourceStep&) const = default;
};

// After a pump; updates the link state for the step it returns.
TSourceStep NextSourceStep(TLinkState& link, TPumpOutcome outcome);
// After an open (the first one or a re-open): go on, lost or authentication needed.
TSourceStep OpenedSourceStep(TOpenResult opened);
