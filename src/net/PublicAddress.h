#pragma once
// The answer of a what-is-my-IP service: the caller's public address as plain text.
// Thread: any.

#include <QByteArray>
#include <QString>

// The answer, trimmed, when it is one IPv4 or IPv6 address, in its usual form; else
// empty. The address goes into web addresses that the program opens, so nothing else
// may pass.
QString ExternalAddressFromAnswer(const QByteArray& body);
