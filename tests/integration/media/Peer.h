#pragma once
// A test peer: a fixture program started for one test and stopped by its PID.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestHome.h"

class TPeer {
public:
    // Starts one of our fixture programs and waits for its "READY <port>" line: it binds
    // the port it is given, or port 0, and says which port it got.
    bool Start(const QString& program, const QStringList& args)
    {
        if (!Launch(program, args)) return false;
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (FProcess.canReadLine()) {
                const QByteArray line = FProcess.readLine().trimmed();
                if (line.startsWith("READY ")) {
                    Port = line.mid(6).toInt();
                    return Port > 0;
                }
            }
            const qint64 left = kReadyMs - t.elapsed();
            if (left <= 0 || FProcess.state() != QProcess::Running) return false;
            FProcess.waitForReadyRead(static_cast<int>(left));
        }
    }

    // Starts a program that cannot bind port 0 and does not say when it listens (ffmpeg's
    // -listen): args(port) names the port. Done once the program itself listens on
    // 127.0.0.1:port; a port that someone else took meanwhile makes it exit, and another
    // port is tried.
    bool StartListening(const QString& program, const std::function<QStringList(int port)>& args)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = CandidatePort();
            if (!Launch(program, args(port))) return false;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < kReadyMs && FProcess.state() == QProcess::Running) {
                if (ListensOn(port)) {
                    Port = port;
                    return true;
                }
                // Ends at once when the program exits; otherwise the socket table is read again.
                FProcess.waitForFinished(20);
            }
            if (FProcess.state() == QProcess::Running) return false;  // alive but never listened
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
    static constexpr qint64 kReadyMs = 15000;

    bool Launch(const QString& program, const QStringList& args)
    {
        FProcess.setProgram(program);
        FProcess.setArguments(args);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        return FProcess.waitForStarted(5000);
    }

    // A port that was free a moment ago; StartListening copes with losing it.
    static int CandidatePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    // True when a socket of this process listens on 127.0.0.1:port (from /proc, without
    // connecting: some peers serve their first client only).
    bool ListensOn(int port) const
    {
        const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) return false;
        QString inode;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() > 9 && QString::fromLatin1(cols[1]) == local && cols[3] == "0A")
                inode = QString::fromLatin1(cols[9]);
        }
        if (inode.isEmpty()) return false;
        const QByteArray socket = "socket:[" + inode.toLatin1() + "]";
        const QString fdDir = QStringLiteral("/proc/%1/fd/").arg(Pid());
        for (const QString& fd :
             QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t n =
                ::readlink(QFile::encodeName(fdDir + fd).constData(), target, sizeof target - 1);
            if (n > 0 && socket == QByteArray(target, static_cast<int>(n))) return true;
        }
        return false;
    }

    QProcess FProcess;
};

inline QString Fixture(const QString& name)
{
    return SourceDir() + QStringLiteral("/tests/fixtures/") + name;
}
inline QString RtspFixture()
{
    return BinDir() + QStringLiteral("/orvanta_rtsp_fixture");
}
