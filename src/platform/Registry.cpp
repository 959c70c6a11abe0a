/*
 * Maps registry-style keys and values onto groups and entries of one INI file. OpenKey selects a
 * key and holds the store open, the read and write methods then work on names below that key, and
 * CloseKey or the destructor writes the changes out. With no key open, reads give empty, false or
 * 0 and writes do nothing.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
// QSettings groups use "/", registry keys "\"; a key is one group path.
QString GroupOf(const QString& key)
{
    // "\Software\Dravik\" becomes "Software/Dravik", so outer separators make no difference.
    QString g = key;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}
}  // namespace

TRegistry::TRegistry() = default;
TRegistry::~TRegistry()
{
    CloseKey();
}

QString TRegistry::StorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Dravik/registry.ini");
}

bool TRegistry::KeyExists(const QString& key)
{
    if (!QFileInfo::exists(StorePath())) return false;
    QSettings store(StorePath(), QSettings::IniFormat);
    if (store.status() != QSettings::NoError) return false;
    const QString group = GroupOf(key);
    // The ".key" entry alone decides whether a key exists; a group that has values but no marker
    // counts as missing.
    const QString marker = group + QStringLiteral("/.key");
    return store.contains(marker);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    // Writes out the previous key first. From here a failed open leaves no key selected.
    CloseKey();
    const QString path = StorePath();
    const QString group = GroupOf(key);
    if (!QFileInfo::exists(path) || !KeyExists(key)) {
        if (!canCreate) return false;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    }
    auto store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (store->status() != QSettings::NoError) return false;
    const QString marker = group + QStringLiteral("/.key");
    // Reached without a marker only when creation is allowed, since KeyExists has checked for it
    // above.
    if (!store->contains(marker)) {
        // A key exists even without values, as a registry key does.
        store->setValue(marker, true);
        store->sync();
        // Syncing at once makes an unwritable store fail here rather than at a later write.
        if (store->status() != QSettings::NoError || !store->isWritable()) return false;
    }
    FStore = std::move(store);
    FKey = group;
    return true;
}

bool TRegistry::CloseKey()
{
    bool ok = true;
    if (FStore) {
        // The status tells of write errors only after the sync, so it is read second and before
        // the store is released.
        FStore->sync();
        ok = FStore->status() == QSettings::NoError;
    }
    FStore.reset();
    FKey.clear();
    return ok;
}

QString TRegistry::Qualified(const QString& name) const
{
    return FKey + QLatin1Char('/') + name;
}

bool TRegistry::ValueExists(const QString& name) const
{
    return FStore && FStore->contains(Qualified(name));
}

QString TRegistry::ReadString(const QString& name) const
{
    return FStore ? FStore->value(Qualified(name)).toString() : QString();
}

bool TRegistry::ReadBool(const QString& name) const
{
    if (!FStore) return false;
    const QVariant v = FStore->value(Qualified(name));
    // The INI file holds text, so a stored Boolean comes back as "true"; "1" is accepted too, and
    // anything else, a missing value included, is false.
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1");
}

int TRegistry::ReadInteger(const QString& name) const
{
    // Text that is not a number also gives 0, so use ValueExists to tell a missing value from a
    // stored 0.
    return FStore ? FStore->value(Qualified(name)).toInt() : 0;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    if (FStore) FStore->setValue(Qualified(name), value);
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    if (FStore) FStore->setValue(Qualified(name), value);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    if (FStore) FStore->setValue(Qualified(name), value);
}

bool TRegistry::DeleteValue(const QString& name)
{
    if (!ValueExists(name)) return false;
    // QSettings also removes any entries grouped below this name.
    FStore->remove(Qualified(name));
    return true;
}
