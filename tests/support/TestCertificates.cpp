#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) return false;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}  // namespace

bool MakeTestCertificates(const QString& folder, const QString& openssl)
{
    const QDir dir(folder);
    auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(path("server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    return Run(openssl,
               QStringList{"req", "-x509"} + ec +
                   QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
                               "/CN=Orvanta test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           Run(openssl, QStringList{"req"} + ec +
                            QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                                        "/CN=127.0.0.1"}) &&
           Run(openssl, {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                         path("ca.key"), "-set_serial", "1", "-days", "2", "-out", path("server.pem"),
                         "-extfile", path("server.ext")});
}
