// The built program itself, started as a user starts it.

#include "TestHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// Runs the program once without arguments and once with /hide, in a home where its settings folder
// cannot be created. Both runs must report this on standard error and then end by themselves with
// exit code 0, so the failure is recognised by its text, not by the code.
TEST(Program, RegistryFailureEndsTheProcessAfterItsMessage)
{
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("/hide")}}) {
        TTestHome home;
        QFile plain(home.Path() + QStringLiteral("/plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The registry's folder cannot be made under a plain file.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.Path() + QStringLiteral("/plain/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANTA_UNATTENDED"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(BinDir() + QStringLiteral("/orvanta"), args);
        ASSERT_TRUE(program.waitForStarted(10000));
        // A program still waiting on its message after 30 seconds counts as not ended. It is then
        // killed and waited for, so that it does not outlive the test and its error output can
        // still be read for the failure report.
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished(10000);
        }
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(ended) << args.join(' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(errors.contains(
            QStringLiteral("Make sure you have the rights to write to Registry. Then restart the program.")))
            << errors.toStdString();
    }
}
