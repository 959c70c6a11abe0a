#pragma once
// A private home for tests: HOME and the XDG folders point into a temporary
// folder for as long as the object lives, and back when it goes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>

class TTestHome {
public:
    TTestHome();
    ~TTestHome();
    TTestHome(const TTestHome&) = delete;
    TTestHome& operator=(const TTestHome&) = delete;

    QString Path() const { return FDir.path(); }
    QString ConfigHome() const { return FDir.path() + QStringLiteral("/.config"); }
    QString DataHome() const { return FDir.path() + QStringLiteral("/.local/share"); }

private:
    QTemporaryDir FDir;
    std::map<QByteArray, QByteArray> FSaved;
};

// The source tree and the folder of the built programs, from the test environment.
QString SourceDir();
QString BinDir();
