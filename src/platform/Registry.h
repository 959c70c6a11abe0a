#pragma once
// The per-user registry of the program: keys such as "Software\Dravik" with
// string, Boolean and integer values, kept in an INI file under
// $XDG_CONFIG_HOME/Dravik/ (QSettings keeps it in the native registry on Windows).
// Thread: main thread.

#include <QString>
#include <memory>

class QSettings;

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens a key below the user's root; with canCreate a missing key is made.
    // Returns false when the key is missing (and not to be created) or when
    // the store cannot be read or written.
    bool OpenKey(const QString& key, bool canCreate);
    bool KeyExists(const QString& key);
    // Writes what was changed; false when the store could not be written.
    bool CloseKey();

    bool ValueExists(const QString& name) const;
    QString ReadString(const QString& name) const;
    bool ReadBool(const QString& name) const;
    int ReadInteger(const QString& name) const;
    void WriteString(const QString& name, const QString& value);
    void WriteBool(const QString& name, bool value);
    void WriteInteger(const QString& name, int value);
    bool DeleteValue(const QString& name);

    // The file the registry lives in.
    static QString StorePath();

private:
    QString Qualified(const QString& name) const;
    std::unique_ptr<QSettings> FStore;
    QString FKey;
};
