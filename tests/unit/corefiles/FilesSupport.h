#pragma once
// What the file tests share: a small camera grid, connection hooks that make
// plain video components, a context with its own data folder, a camera and
// settings with a non-default value in every stored field, and writers of
// the older file layouts.

#include "core/AppContext.h"
#include "core/Camera.h"
#include "core/Dialogs.h"
#include "core/GlobalSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include "TestGrid.h"

#include <QtEndian>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <vector>

// A context of its own, with a fresh data folder under the current home,
// scripted dialogs, the fake grid and connection hooks; the tests pass it on.
class TFilesEnv {
public:
    TFilesEnv();
    ~TFilesEnv();
    TFilesEnv(const TFilesEnv&) = delete;
    TFilesEnv& operator=(const TFilesEnv&) = delete;

    QString DataPath(const QString& name) const { return Context.DataFolder + QLatin1Char('/') + name; }
    // Appends a camera and gives it a video component in the cell (or the first free one).
    TCamera* AddCamera(const TCamera& values, int col = -1, int row = -1);
    bool ErrorShown(const QString& text) const;  // an "ERROR: " line with this text

    QTemporaryDir Dir;
    TAppContext Context;
    TScriptedDialogs Dialogs;
    TTestGrid Grid{Context.CameraList};
    std::vector<QString> Messages;
    int Connects = 0;
};

// Copies every stored field (not the video component, timers or bitmaps).
void CopyStoredFields(const TCamera& from, TCamera& to);
// Compares every stored field, naming the one that differs.
void ExpectSameStoredFields(const TCamera& expected, const TCamera& actual);
void ExpectSameSettings(const TGlobalSettings& expected, const TGlobalSettings& actual);

// A non-default value in every one of the stored fields; n varies the texts.
TCamera FullCamera(int n = 0);
TGlobalSettings FullSettings();

// The layouts of older versions, written field by field from the format tables.
struct TFixtureCamera {
    const TCamera* Camera;
    int Col;
    int Row;
};
QByteArray LegacyCameraList(int version, const std::vector<double>& cols, const std::vector<double>& rows,
                            const std::vector<TFixtureCamera>& cameras);
// oldName/oldPassword: the single account that versions up to 40 carry.
QByteArray LegacySettings(int version, const TGlobalSettings& s, const QString& legacyFolder,
                          const QString& oldName = QStringLiteral("olduser"),
                          const QString& oldPassword = QStringLiteral("oldpass"));

// A file's content, or empty when it cannot be read.
QByteArray FileBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& data);
QByteArray Utf16(const QString& text);
int32_t Int32At(const QByteArray& data, qsizetype offset);
