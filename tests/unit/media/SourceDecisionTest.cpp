// The source thread's decisions after each open and pump, case by case.

#include <gtest/gtest.h>

#include "media/SourceDecision.h"

namespace {

// Link states as the thread reaches them: N never delivered, S started,
// R announced re-open under way, Q quiet re-open under way.
enum TLink { N, S, R, Q };

TLinkState StateOf(TLink l)
{
    TLinkState s;
    s.Started = l != N;
    s.Reconnecting = l == R;
    s.QuietRetry = l == Q;
    return s;
}

const char* NameOf(TLink l)
{
    static const char* names[] = {"never delivered", "started", "announced re-open", "quiet re-open"};
    return names[l];
}

}  // namespace

TEST(SourceDecision, EveryLinkStateAndPumpResult)
{
    struct {
        TLink before;
        TPumpResult pumped;
        bool newFrame;
        TLinkNotice notice;
        TLinkAction action;
        TLink after;
    } cases[] = {
        // Nothing delivered yet: waiting goes on, any end or stall is a loss.
        {N, pr_Ok, false, ln_None, la_GoOn, N},
        {N, pr_End, false, ln_None, la_Lost, N},
        {N, pr_Stalled, false, ln_None, la_Lost, N},
        {N, pr_Auth, false, ln_None, la_AuthNeeded, N},
        // The first frame is announced once, whatever the pump said with it.
        {N, pr_Ok, true, ln_Started, la_GoOn, S},
        {N, pr_End, true, ln_Started, la_ReopenQuietly, Q},
        {N, pr_Stalled, true, ln_Started, la_AnnounceAndReopen, R},
        {N, pr_Auth, true, ln_Started, la_AuthNeeded, S},
        // Delivering: a stall is announced, an end is re-opened quietly.
        {S, pr_Ok, false, ln_None, la_GoOn, S},
        {S, pr_End, false, ln_None, la_ReopenQuietly, Q},
        {S, pr_Stalled, false, ln_None, la_AnnounceAndReopen, R},
        {S, pr_Auth, false, ln_None, la_AuthNeeded, S},
        {S, pr_Ok, true, ln_None, la_GoOn, S},
        {S, pr_End, true, ln_None, la_ReopenQuietly, Q},
        {S, pr_Stalled, true, ln_None, la_AnnounceAndReopen, R},
        {S, pr_Auth, true, ln_None, la_AuthNeeded, S},
        // After an announced re-open: its first frame is announced; failing before it is a loss.
        {R, pr_Ok, false, ln_None, la_GoOn, R},
        {R, pr_End, false, ln_None, la_Lost, R},
        {R, pr_Stalled, false, ln_None, la_Lost, R},
        {R, pr_Auth, false, ln_None, la_AuthNeeded, R},
        {R, pr_Ok, true, ln_Reconnected, la_GoOn, S},
        {R, pr_End, true, ln_Reconnected, la_ReopenQuietly, Q},
        {R, pr_Stalled, true, ln_Reconnected, la_AnnounceAndReopen, R},
        {R, pr_Auth, true, ln_Reconnected, la_AuthNeeded, S},
        // After a quiet re-open: its first frame raises nothing; failing before it is a loss.
        {Q, pr_Ok, false, ln_None, la_GoOn, Q},
        {Q, pr_End, false, ln_None, la_Lost, Q},
        {Q, pr_Stalled, false, ln_None, la_Lost, Q},
        {Q, pr_Auth, false, ln_None, la_AuthNeeded, Q},
        {Q, pr_Ok, true, ln_None, la_GoOn, S},
        {Q, pr_End, true, ln_None, la_ReopenQuietly, Q},
        {Q, pr_Stalled, true, ln_None, la_AnnounceAndReopen, R},
        {Q, pr_Auth, true, ln_None, la_AuthNeeded, S},
    };
    for (const auto& c : cases) {
        TLinkState link = StateOf(c.before);
        const TSourceStep step = NextSourceStep(link, {c.pumped, c.newFrame});
        const auto where = ::testing::Message() << NameOf(c.before) << ", pump " << c.pumped
                                                << (c.newFrame ? " with a frame" : " without a frame");
        EXPECT_EQ(step.Notice, c.notice) << where;
        EXPECT_EQ(step.Action, c.action) << where;
        const TLinkState after = StateOf(c.after);
        EXPECT_EQ(link.Started, after.Started) << where;
        EXPECT_EQ(link.Reconnecting, after.Reconnecting) << where;
        EXPECT_EQ(link.QuietRetry, after.QuietRetry) << where;
    }

    // Opens: the first one and every re-open.
    EXPECT_EQ(OpenedSourceStep(or_Ok), (TSourceStep{ln_None, la_GoOn}));
    EXPECT_EQ(OpenedSourceStep(or_Fail), (TSourceStep{ln_None, la_Lost}));
    EXPECT_EQ(OpenedSourceStep(or_Auth), (TSourceStep{ln_None, la_AuthNeeded}));
}
