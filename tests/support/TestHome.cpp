/*
 * Saves the five variables, points them into the temporary folder, and puts them back in the
 * destructor, before the folder member itself is deleted. The environment belongs to the whole
 * process, so overlapping objects must end in reverse order.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/Secrets.h"

namespace {
const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
}

TTestHome::TTestHome()
{
    for (const char* v : kVars) FSaved[v] = qgetenv(v);
    const QString root = FDir.path();
    QDir().mkpath(root + QStringLiteral("/.config"));
    QDir().mkpath(root + QStringLiteral("/.local/share"));
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/.local/state")));
    ResetSecretKeyCache();
}

TTestHome::~TTestHome()
{
    for (const auto& [name, value] : FSaved) {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing, so each returns to its exact former state.
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    ResetSecretKeyCache();
}

QString SourceDir()
{
    return qEnvironmentVariable("ORVANTA_SOURCE_DIR", QStringLiteral(ORVANTA_TEST_SOURCE_DIR));
}
QString BinDir()
{
    return qEnvironmentVariable("ORVANTA_BIN_DIR", QStringLiteral(ORVANTA_TEST_BIN_DIR));
}
