/*
 * Turns the result of an open or a pump into the next step for the source loop, with TLinkState
 * remembering which kind of re-open still waits for its first frame.
 */
#include "media/SourceDecision.h"

TSourceStep NextSourceStep(TLinkState& link, TPumpOutcome outcome)
{
    TSourceStep step;
    // The frame is handled before the result, so a pump that delivers the first picture and then
    // returns pr_End gives ln_Started with la_ReopenQuietly; in the other order it would count as
    // lost.
    if (outcome.NewFrame) {
        if (!link.Started) {
            link.Started = true;
            step.Notice = ln_Started;
        } else if (link.Reconnecting) {
            link.Reconnecting = false;
            step.Notice = ln_Reconnected;
        }
        link.QuietRetry = false;
    }
    switch (outcome.Result) {
        case pr_Ok:
            step.Action = la_GoOn;
            return step;
        case pr_Auth:
            step.Action = la_AuthNeeded;
            return step;
        case pr_End:
        case pr_Stalled:
            break;
    }
    if (!link.Started || link.Reconnecting || link.QuietRetry) {
        step.Action = la_Lost;
        return step;
    }
    // Ending or stalling again before the re-open delivers is a loss.
    if (outcome.Result == pr_Stalled) {
        link.Reconnecting = true;
        step.Action = la_AnnounceAndReopen;
    } else {
        link.QuietRetry = true;
        step.Action = la_ReopenQuietly;
    }
    return step;
}

TSourceStep OpenedSourceStep(TOpenResult opened)
{
    TSourceStep step;
    step.Action = opened == or_Ok ? la_GoOn : opened == or_Auth ? la_AuthNeeded : la_Lost;
    return step;
}
