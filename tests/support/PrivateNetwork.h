#pragma once
// A network of the test's own: the test process moves into a fresh network namespace
// before anything else runs, so that searches, probes and fixture devices never reach
// the machine's real network. Inside it:
//   lo          up, 127.0.0.1
//   lan0        10.77.0.1/24, the program's own address; multicast routed here
//   wan0        192.0.2.2/24, the other end of lan0 (a router's outside, for an IGD)
// Fixture devices take further addresses on lan0 with AddLanAddress.

#include <QString>

inline constexpr char LanHostAddress[] = "10.77.0.1";

// Called by the test main of programs built with PRIVATE_NETWORK, first thing.
void EnterPrivateNetwork();
// Empty when the process runs in its own namespace with the network above; else why not
// (tests fail with it: such a test must never fall back to the real network).
QString PrivateNetworkProblem();
// Adds 10.77.0.<n> to lan0 and returns it; empty when that failed.
QString AddLanAddress(int n);
