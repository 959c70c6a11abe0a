#pragma once
// This computer's local IPv4 address: the first IPv4 address of the interface that
// carries the default route (the way to the router), so that a second network (a VPN,
// a container bridge) does not take its place; without a default route the first
// address of any interface that is up and not the loopback. Empty when there is none.
// Thread: any.

#include <QString>

QString LocalIPv4Address();

// The interface of the IPv4 default route with the lowest metric in a /proc/net/route
// text; empty when there is none.
QString DefaultRouteInterface(const QByteArray& routeTable);
