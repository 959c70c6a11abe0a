/*
 * Loads a line-based translation table and looks texts up in it. The first line gives the number
 * of languages, and each row then takes that many consecutive lines, one per language. Loading
 * turns these rows into one list per language, so a row number found in entry 0 is valid in the
 * other entries too. Translate relies on that.
 */
#include "core/Translate.h"

#include <QFile>

bool TTranslations::LoadFromFile(const QString& path)
{
    FEntries.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    LoadFromText(f.readAll());
    return !FEntries.empty();
}

void TTranslations::LoadFromText(const QByteArray& raw)
{
    FEntries.clear();
    QString text = QString::fromUtf8(raw);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // A file that ends in a line break has no further line after it.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    if (lines.isEmpty()) return;
    bool ok = false;
    const int n = lines[0].trimmed().toInt(&ok);
    if (!ok || n <= 0) return;  // not a table we can read: no translations at all
    const int rows = (static_cast<int>(lines.size()) - 1) / n;
    FEntries.assign(static_cast<size_t>(n), QStringList());
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < n; ++k) FEntries[static_cast<size_t>(k)].append(lines[1 + r * n + k]);
}

QString TTranslations::DisplayName(int language) const
{
    // Entry checks its index with at(), so a language out of range throws here, whereas Translate
    // returns the text unchanged.
    const QStringList& e = Entry(language);
    return e.size() > 0 ? e[0] : QString();
}

QString TTranslations::RegistryName(int language) const
{
    const QStringList& e = Entry(language);
    return e.size() > 1 ? e[1] : QString();
}

int TTranslations::IndexOfRegistryName(const QString& name) const
{
    for (int i = 0; i < LanguageCount(); ++i)
        if (RegistryName(i) == name) return i;
    return -1;
}

QString TTranslations::Translate(const QString& text, int language) const
{
    if (FEntries.empty()) return text;
    // The match is exact and case-sensitive, and the first of several equal rows wins.
    const int row = FEntries[0].indexOf(text);
    if (row < 0 || language < 0 || language >= LanguageCount()) return text;
    const QStringList& target = FEntries[static_cast<size_t>(language)];
    if (row >= target.size() || target[row].isEmpty()) return text;
    return target[row];
}

QString FormatS(const QString& format, const QStringList& values)
{
    QString out;
    qsizetype from = 0;
    for (const QString& value : values) {
        // The search runs over the format and not over the result, so inserted text is not scanned
        // again: "%s of %s" with "a%s" and "b" gives "a%s of b". Values beyond the last "%s" are
        // dropped.
        const qsizetype at = format.indexOf(QStringLiteral("%s"), from);
        if (at < 0) break;
        out += format.mid(from, at - from) + value;
        from = at + 2;
    }
    return out + format.mid(from);
}
