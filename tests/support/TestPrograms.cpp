/*
 * Runs helper programs synchronously, allowing 5 seconds to start and 30 to finish; success means
 * a normal exit with code 0.
 */
#include "TestPrograms.h"

#include <QProcess>

bool RunProgram(const QString& program, const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) return false;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    // Filled even when the exit code is not 0, but left untouched after a failed start or a
    // timeout.
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString PythonWithAiosmtpd()
{
    for (const QString& p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
        if (RunProgram(p, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")})) return p;
    return QString();
}
