#pragma once
// A test peer: a fixture program started for one test and stopped by its PID.

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "TestHome.h"

class TPeer {
public:
    // Starts program with args and waits for its "READY <port>" line (readyLine)
    // or, without one, for the port to accept connections.
    bool Start(const QString& program, const QStringList& args, bool readyLine = true, int port = 0)
    {
        FProcess.setProgram(program);
        FProcess.setArguments(args);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        if (!FProcess.waitForStarted(5000)) return false;
        if (readyLine) {
            for (int i = 0; i < 150; ++i) {
                if (FProcess.canReadLine() || FProcess.waitForReadyRead(100)) {
                    const QByteArray line = FProcess.readLine().trimmed();
                    if (line.startsWith("READY ")) {
                        Port = line.mid(6).toInt();
                        return Port > 0;
                    }
                }
                if (FProcess.state() != QProcess::Running) return false;
            }
            return false;
        }
        Port = port;
        if (port < 0) return true;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
            if (probe.waitForConnected(100)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    qint64 Pid() const { return FProcess.processId(); }
    void Signal(int sig) const
    {
        if (Pid() > 0) ::kill(static_cast<pid_t>(Pid()), sig);
    }
    void Kill()
    {
        Signal(SIGKILL);
        FProcess.waitForFinished(5000);
    }
    ~TPeer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            Signal(SIGCONT);
            Signal(SIGTERM);
            if (!FProcess.waitForFinished(3000)) Kill();
        }
    }

    int Port = 0;

private:
    QProcess FProcess;
};

inline int FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// True once a socket listens on 127.0.0.1:port (read from /proc, without connecting).
inline bool WaitListening(int port, int timeoutMs)
{
    const QString needle = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        QFile f(QStringLiteral("/proc/net/tcp"));
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> cols = line.simplified().split(' ');
                if (cols.size() > 3 && QString::fromLatin1(cols[1]) == needle && cols[3] == "0A") return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

inline QString Fixture(const QString& name)
{
    return SourceDir() + QStringLiteral("/tests/fixtures/") + name;
}
inline QString RtspFixture()
{
    return BinDir() + QStringLiteral("/orvanta_rtsp_fixture");
}
