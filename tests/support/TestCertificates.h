#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 signed
// by it, made with the openssl command line, for the TLS peers of the tests.

#include <QString>

// Writes ca.pem, ca.key, server.pem and server.key into folder; false when openssl
// is missing or fails.
bool MakeTestCertificates(const QString& folder, const QString& openssl = QStringLiteral("openssl"));
