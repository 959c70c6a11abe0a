#pragma once
// The translation table read from transl.dt: entry 0 is the built-in English,
// row 0 of each entry the language's display name, row 1 its registry name.

#include <QString>
#include <QStringList>
#include <vector>

// Fills each "%s" of the format in turn with the next value; a value's own "%s"
// stays as it is, and "%s" beyond the values stay too.
QString FormatS(const QString& format, const QStringList& values);

class TTranslations {
public:
    // Reads transl.dt (UTF-8, a leading byte-order mark skipped). A missing
    // file, or a first line that is not a positive number, leaves the table empty.
    bool LoadFromFile(const QString& path);
    void LoadFromText(const QByteArray& text);

    bool IsEmpty() const { return FEntries.empty(); }
    int LanguageCount() const { return static_cast<int>(FEntries.size()); }
    int RowCount() const { return FEntries.empty() ? 0 : static_cast<int>(FEntries[0].size()); }
    const QStringList& Entry(int language) const { return FEntries.at(static_cast<size_t>(language)); }
    QString DisplayName(int language) const;
    QString RegistryName(int language) const;
    // The index of the language whose registry name is the given one, -1 when none.
    int IndexOfRegistryName(const QString& name) const;

    // The text in the given language; the text itself when there is no table,
    // no such row, no such language or an empty translation.
    QString Translate(const QString& text, int language) const;

    void Clear() { FEntries.clear(); }

private:
    std::vector<QStringList> FEntries;
};
