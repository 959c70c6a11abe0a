/*
 * Makes both certificates in three openssl runs chained with &&: a self-signed CA, a server key
 * with its signing request, then that request signed with the CA key. A failed run skips the later
 * ones and gives false. The folder must already exist, and server.csr and server.ext stay behind
 * in it.
 */
#include "TestCertificates.h"

#include "TestPrograms.h"

#include <QDir>
#include <QFile>
#include <QStringList>

bool MakeTestCertificates(const QString& folder, const QString& openssl)
{
    const QDir dir(folder);
    auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // Without -nodes openssl would want a passphrase for each new key.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // x509 -req does not copy extensions from the request by default, so the signing run reads
    // them from this file.
    QFile ext(path("server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    return RunProgram(openssl, QStringList{"req", "-x509"} + ec +
                                   QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days",
                                               "2", "-subj", "/CN=Orvanta test CA", "-addext",
                                               "basicConstraints=critical,CA:TRUE", "-addext",
                                               "keyUsage=critical,keyCertSign,cRLSign"}) &&
           RunProgram(openssl, QStringList{"req"} + ec +
                                   QStringList{"-keyout", path("server.key"), "-out", path("server.csr"),
                                               "-subj", "/CN=127.0.0.1"}) &&
           RunProgram(openssl, {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                                path("ca.key"), "-set_serial", "1", "-days", "2", "-out", path("server.pem"),
                                "-extfile", path("server.ext")});
}
