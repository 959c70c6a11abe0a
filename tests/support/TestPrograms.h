#pragma once
// Running a helper program of a test (openssl, a fixture's reader) and finding Debian's
// python3 with aiosmtpd for the SMTP peer.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True when the program ran within 30 s and exited with 0; its standard output in *out.
bool RunProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr);
// Debian's python3, which has python3-aiosmtpd, before whatever python3 comes first on
// PATH; empty when neither has it.
QString PythonWithAiosmtpd();
