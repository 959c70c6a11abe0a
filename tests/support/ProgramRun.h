#pragma once
// A program that a test starts (the real orvanta, usually): its merged output kept, stopped
// by its PID with a signal and, when it does not end in time, SIGKILL.

#include "Wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>

// A started process whose merged output is kept; stopped by its PID at the end.
class TRun {
public:
    explicit TRun(const QString& name) : FName(name)
    {
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&FProcess, &QProcess::readyRead, [this] { FOutput += FProcess.readAll(); });
    }
    ~TRun() { Stop(SIGTERM); }

    bool Start(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        FProcess.setProcessEnvironment(env);
        FProcess.start(program, args);
        return FProcess.waitForStarted(10000);
    }
    qint64 Pid() const { return FProcess.processId(); }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    void Signal(int sig) const
    {
        // processId() is 0 once the process has gone, and kill(0) would signal our own group.
        if (Running() && Pid() > 0) ::kill(static_cast<pid_t>(Pid()), sig);
    }
    bool WaitFinished(int ms)
    {
        return WaitFor([this] { return !Running(); }, ms);
    }
    bool WaitOutput(const QByteArray& text, int ms)
    {
        return WaitFor([&] { return FOutput.contains(text) || !Running(); }, ms) && FOutput.contains(text);
    }
    // Ends the process: the signal, then SIGKILL when it is still there after a while.
    void Stop(int sig)
    {
        Signal(sig);
        if (!WaitFinished(10000)) {
            Signal(SIGKILL);
            FProcess.waitForFinished(5000);
        }
        FOutput += FProcess.readAll();
    }
    bool ExitedNormally() const { return FProcess.exitStatus() == QProcess::NormalExit; }
    int ExitCode() const { return FProcess.exitCode(); }
    const QByteArray& Output() const { return FOutput; }
    QString Report() const
    {
        return QStringLiteral("--- %1 (last output) ---\n%2")
            .arg(FName, QString::fromUtf8(FOutput.right(6000)));
    }

private:
    QString FName;
    QProcess FProcess;
    QByteArray FOutput;
};

// The environment of the program under test: offscreen, no sound device, no desktop
// session, a runtime folder of its own under homePath, and the log categories asked for.
inline QProcessEnvironment ProgramEnvironment(const QString& homePath, const QString& loggingRules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = homePath + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    return env;
}
