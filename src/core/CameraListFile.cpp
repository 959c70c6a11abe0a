/*
 * Turns the live camera list and grid into one byte block and back, for the program's own file as
 * well as for exported copies. Saving and exporting share a single builder and differ in how
 * secrets are written. Loading first settles which bytes to use (main file, older file, backup or
 * a given file), then a reader takes the header, each camera and the end mark in that order.
 * Cameras join the list before their record is read, so a failed read must take the unfinished one
 * out again. Errors inside become exceptions, caught here and shown as messages.
 */
#include "core/CameraListFile.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "core/SecretKeyWarnings.h"
#include "core/StoredCameraList.h"
#include "core/StoredFile.h"
#include "platform/Secrets.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace {
const QString kCameraListName = QStringLiteral("cameras.dat");
// Read only when cameras.dat is missing; saving always writes to cameras.dat.
const QString kOldCameraListName = QStringLiteral("cam.dat");

// Works on a copy, so the translated text stays intact. Each "%s" in the format receives the same
// value.
QString Filled(const QString& format, const QString& value)
{
    QString text = format;
    return text.replace(QStringLiteral("%s"), value);
}

QString DisplayPath(const TAppContext& app, const QString& name)
{
    return QDir::toNativeSeparators(app.DataFolder + QLatin1Char('/') + name);
}

void ReportReadError(TAppContext& app)
{
    app.ShowError(app.Translate(QStringLiteral(
                      "Could not load settings. Please check the possibility to read from file ")) +
                      DisplayPath(app, kCameraListName),
                  true);
}

// Matches the secret-writer signature. Throwing stops the build of the whole content, so a secret
// that failed to be protected is never stored as an empty or clear value.
QString ProtectOrThrow(const QString& field, const QString& clear)
{
    bool ok = false;
    QString stored = ProtectSecret(field, clear, &ok);
    if (!ok) throw TStoreError("the secret " + field.toStdString() + " could not be protected");
    return stored;
}

// Unprotects a stored secret; one that no longer decrypts (the key was lost)
// reads as empty and is told to the user, so that a password to type again
// is not a silent surprise.
TSecretReader SecretReader(QString* failedField)
{
    // The returned function keeps the failedField pointer, so the string it points to must outlive
    // the reader that uses it.
    return [failedField](const QString& field, const QString& stored) {
        // A value without protection passes through unchanged, which lets the same reader handle
        // .cams files, whose secrets are in clear.
        if (!IsProtectedSecret(stored)) return stored;
        bool ok = false;
        QString clear = UnprotectSecret(field, stored, &ok);
        if (!ok) {
            qCWarning(lcCore, "a stored %s could not be decrypted", qUtf8Printable(field));
            // Each failure overwrites the last one, so the caller learns that some field failed
            // and the name of the latest, not the full list.
            if (failedField) *failedField = field;
        }
        return clear;
    };
}

// Without a grid the list is empty, so content can still be built when no window exists.
std::vector<double> GridColumns(const TCameraGrid* grid)
{
    std::vector<double> out;
    if (grid)
        for (int i = 0; i < grid->ColumnCount(); ++i) out.push_back(grid->ColumnPercent(i));
    return out;
}

std::vector<double> GridRows(const TCameraGrid* grid)
{
    std::vector<double> out;
    if (grid)
        for (int i = 0; i < grid->RowCount(); ++i) out.push_back(grid->RowPercent(i));
    return out;
}

// A camera without an engine, without a grid or outside the cell list keeps the default
// TStoredCell. The cell is filled only after the lookup succeeds, so a failed one leaves no
// half-set position.
TStoredCell CellOf(const TCameraGrid* grid, const TCamera& camera)
{
    TStoredCell cell;
    int col = -1, row = -1;
    if (grid && camera.Grabber && grid->CellOf(camera, col, row)) {
        cell.Col = col;
        cell.Row = row;
    }
    return cell;
}

// Drops the last camera of the list, releasing its video component first.
void DiscardLastCamera(TAppContext& app)
{
    // The list must not be empty, as the index would be -1. Both callers have just added the
    // camera they drop, so it is the last one.
    const int index = app.CameraList.Count() - 1;
    TCamera* camera = app.CameraList[index];
    // The engine goes first because FreeCamera expects the video component to be stopped and freed
    // already.
    if (camera->Grabber && app.CameraOps.GrabberDelete) app.CameraOps.GrabberDelete(*camera);
    FreeCamera(app.CameraList, index);
}

// Reads the records of an opened file in the given mode; returns false after a read error.
bool ReadCameras(TAppContext& app, const QByteArray& data, TLoadMode mode)
{
    // Shared with the reader's secret function through its address, so it is declared before the
    // reader and outlives it.
    QString undecryptable;
    TCameraListReader reader(data, SecretReader(&undecryptable), app.LegacyOutputFolder);
    bool cameraPending = false;
    try {
        const TCameraListHeader& header = reader.ReadHeader();
        // Only a startup load takes the stored columns and rows; an import leaves the layout of
        // the running program in place. This comes before any camera is created, since the stored
        // cells refer to these columns and rows.
        if (mode == TLoadMode::Startup && app.Grid)
            app.Grid->SetColumnsAndRows(header.ColumnPercents, header.RowPercents);
        for (int32_t i = 0; i < header.CameraCount; ++i) {
            TCamera* camera = app.CameraList.AddNew();
            // True only while the record is being read. If ReadCamera throws on the third of five
            // cameras, the first two stay, the third is dropped and the last two are never added.
            cameraPending = true;
            // Cleared for each camera, so one lost password does not cause a message for the next
            // camera. Several lost secrets in one record still give a single message.
            undecryptable.clear();
            const TStoredCell cell = reader.ReadCamera(*camera);
            if (!undecryptable.isEmpty())
                app.AddMessage(Filled(
                    app.Translate(QStringLiteral("A stored password of camera %s could not be decrypted; "
                                                 "please enter it again.")),
                    camera->CustomTitle));
            if (mode == TLoadMode::Startup) {
                // From here the record is complete, so a later error in creating or connecting no
                // longer removes the camera.
                cameraPending = false;
                if (app.CameraOps.GrabberCreate) app.CameraOps.GrabberCreate(*camera, cell.Col, cell.Row);
                if (app.CameraOps.GrabberConnect) app.CameraOps.GrabberConnect(*camera);
                continue;
            }
            // Import: webcams belong to the machine they were set up on.
            cameraPending = false;
            if (camera->Kind == TCamera::kWebcam) {
                DiscardLastCamera(app);
                continue;
            }
            if (!app.Dialogs->Ask(
                    TDialogKind::Confirmation,
                    Filled(app.Translate(QStringLiteral("Import camera %s ?")), camera->CustomTitle))) {
                DiscardLastCamera(app);
                continue;
            }
            // The new camera is last in the list, the one MakeUniqueTitle leaves out of its
            // comparison, so it does not clash with itself. A second "Door" becomes "Door (2)".
            camera->CustomTitle = MakeUniqueTitle(app.CameraList, camera->CustomTitle);
            // The camera is already counted in the list, so the grid is sized to include it before
            // GrabberCreate asks for the first free cell with -1, -1.
            if (app.Grid) app.Grid->RealignGrid(0, 0);
            if (app.CameraOps.GrabberCreate) app.CameraOps.GrabberCreate(*camera, -1, -1);
            if (app.CameraOps.GrabberConnect) app.CameraOps.GrabberConnect(*camera);
            app.AddMessage(Filled(app.Translate(QStringLiteral("Added new camera %s")), camera->CustomTitle));
        }
        // A failure at the end mark also counts as a read error, yet the cameras read before it
        // stay because none is pending.
        reader.ReadEnd();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcCore, "camera list read error: %s", e.what());
    }
    // A camera whose record was cut off has no video component and must not stay.
    if (cameraPending) DiscardLastCamera(app);
    return false;
}
}  // namespace

QString CameraListPath(const TAppContext& app)
{
    return app.DataFolder + QLatin1Char('/') + kCameraListName;
}

QByteArray BuildCameraListContent(const TAppContext& app, bool secretsInClear)
{
    TBinaryWriter out;
    WriteCameraListHeader(out, GridColumns(app.Grid), GridRows(app.Grid), app.CameraList.Count());
    // An empty writer leaves the secrets in clear; ProtectOrThrow can make this function throw, so
    // callers need a try block.
    const TSecretWriter secrets = secretsInClear ? TSecretWriter{} : TSecretWriter{ProtectOrThrow};
    for (const auto& camera : app.CameraList)
        WriteCameraRecord(out, *camera, CellOf(app.Grid, *camera), secrets);
    return out.Data();
}

bool SaveCameraList(TAppContext& app)
{
    const TSecretKeyWarnings keyWarnings(app);
    QString error;
    bool saved = false;
    try {
        // The content is complete before the file is touched, so a secret that cannot be protected
        // leaves the existing cameras.dat as it was.
        const QByteArray content = BuildCameraListContent(app, false);
        saved = ReplaceFileAtomically(CameraListPath(app), content, CameraListDecodesWhole, &error);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    if (!saved) {
        qCWarning(lcCore, "could not save the camera list: %s", qUtf8Printable(error));
        app.ShowError(app.Translate(QStringLiteral(
                          "Could not save settings. Please check the possibility to write to file ")) +
                          DisplayPath(app, kCameraListName),
                      false);
    }
    return saved;
}

void LoadCameraList(TAppContext& app, TLoadMode mode, const QString& fileName)
{
    const TSecretKeyWarnings keyWarnings(app);
    QString path;
    // True only for cameras.dat itself; it allows both the damaged copy and the fallback to the
    // backup.
    bool mayUseBackup = false;
    if (mode == TLoadMode::Import || fileName.endsWith(QStringLiteral(".cams"))) {
        // An imported file, or a camera list given on the command line.
        path = fileName;
    } else {
        path = CameraListPath(app);
        mayUseBackup = true;
        if (!QFileInfo::exists(path)) {
            path = app.DataFolder + QLatin1Char('/') + kOldCameraListName;
            mayUseBackup = false;
        }
    }
    // With neither file present, as on a first start, the list stays empty and no error is shown.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;

    std::optional<QByteArray> data = ReadWholeFile(path);
    // This must run before the backup replaces the bytes in data, or the copy would hold the
    // backup's content instead of the damaged one.
    if (mayUseBackup && data && !CameraListDecodesWhole(*data)) {
        // The next save replaces this file; what could not be read (the
        // cameras after the damage) is kept for the user to recover first.
        QString error;
        if (KeepDamagedCopy(path, *data, &error))
            app.AddMessage(Filled(
                app.Translate(QStringLiteral("The camera list could not be read whole; it is kept as %s.")),
                QDir::toNativeSeparators(DamagedPathOf(path))));
        else
            qCWarning(lcCore, "could not keep a copy of the damaged %s: %s", qUtf8Printable(path),
                      qUtf8Printable(error));
    }
    // Covers a file that could not be opened as well as one that does not decode. Without a whole
    // backup, data keeps the damaged bytes and the cameras before the damage are still loaded.
    if (mayUseBackup && (!data || !CameraListDecodesWhole(*data))) {
        // The main file is damaged; a whole backup is the better start.
        const std::optional<QByteArray> backup = ReadWholeFile(BackupPathOf(path));
        if (backup && CameraListDecodesWhole(*backup)) {
            qCWarning(lcCore, "%s cannot be read; reading its backup", qUtf8Printable(path));
            app.AddMessage(
                Filled(app.Translate(QStringLiteral("The camera list could not be read; its backup copy %s "
                                                    "was read instead.")),
                       QDir::toNativeSeparators(BackupPathOf(path))));
            data = backup;
        }
    }
    if (!data) {
        ReportReadError(app);
        return;
    }
    // A false result may follow a partial load: the error is shown, but the completed cameras
    // remain in the list.
    if (!ReadCameras(app, *data, mode)) ReportReadError(app);
}

namespace {
const QString kCamsSuffix = QStringLiteral("cams");

QString CamsFilter(const TAppContext& app)
{
    return app.Translate(QStringLiteral("IP Camera Settings")) + QStringLiteral(" (*.cams)");
}

}  // namespace

void ExportCameraSettings(TAppContext& app, const TChooseFile& chooseSaveFile)
{
    const TSecretKeyWarnings keyWarnings(app);
    // Nothing is exported until a cameras.dat exists, and the user is not asked for a name in that
    // case.
    if (!QFileInfo::exists(CameraListPath(app)) || !chooseSaveFile) return;
    const QString target = chooseSaveFile(CamsFilter(app), kCamsSuffix, QStringLiteral("settings.cams"));
    if (target.isEmpty()) return;
    // Brings cameras.dat up to date before the overwrite question, so answering No there still
    // leaves the current settings saved.
    SaveCameraList(app);
    if (QFileInfo::exists(target) &&
        !app.Dialogs->Ask(TDialogKind::Confirmation,
                          app.Translate(QStringLiteral("File already exists. Rewrite?"))))
        return;
    QString error;
    bool written = false;
    try {
        // The copy is built from the list in memory, not from cameras.dat, because that file holds
        // protected secrets and this one needs them in clear.
        written = ReplaceFileAtomically(target, BuildCameraListContent(app, true), {}, &error);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    // The user asked for this file; a failed export must not look like a finished one.
    if (!written) {
        qCWarning(lcCore, "export to %s failed: %s", qUtf8Printable(target), qUtf8Printable(error));
        app.ShowError(app.Translate(QStringLiteral(
                          "Could not save settings. Please check the possibility to write to file ")) +
                          QDir::toNativeSeparators(target),
                      false);
    }
}

void ImportCameras(TAppContext& app, const TChooseFile& chooseOpenFile)
{
    if (!chooseOpenFile) return;
    const QString source = chooseOpenFile(CamsFilter(app), kCamsSuffix, QString());
    // An empty name means the dialog was cancelled.
    if (source.isEmpty()) return;
    LoadCameraList(app, TLoadMode::Import, source);
}
