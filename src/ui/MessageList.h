#pragma once
// The main window's message list (sgMessages): dated lines, never removed,
// with an optional link after the message text (an address or an output file)
// drawn blue and underlined and opened by a click.
// Thread: main thread.

#include <QLocale>
#include <QString>
#include <QTableWidget>
#include <functional>

struct TMessageSplit {
    QString Message;  // column 3
    QString Link;     // column 0, empty without a link
};
// Splits a line after the character that follows the phrase "Web access
// configured successfully:" (first) or "Output file:" (translated).
TMessageSplit SplitMessageLink(const QString& text, const QString& webPhrase, const QString& outputPhrase);

// The locale's long time format without its time zone.
QString TimeFormatWithoutZone(const QLocale& locale);

class TProgramServices;

class TMessageList : public QTableWidget {
    Q_OBJECT
public:
    // The services translate the link captions a line is split at.
    explicit TMessageList(const TProgramServices& services, QWidget* parent = nullptr);

    // The column titles (translated by the caller).
    void SetColumnTitles(const QString& date, const QString& time, const QString& message);
    // Appends a dated line (fills the first empty row first) and scrolls to it.
    void AddMessage(const QString& text);
    // Column 3 takes what the window width leaves.
    void FitMessageColumn(int windowWidth);

    QString MessageAt(int row) const;
    QString LinkAt(int row) const;
    QString DateAt(int row) const;
    QString TimeAt(int row) const;
    // The span of the link text in the row, from the left edge of the message cell.
    bool LinkSpan(int row, int& from, int& to) const;

    // A link that is not a web address is a file: the media player shows it.
    std::function<void(const QString&)> OnOpenFile;
    std::function<void(const QString&)> OnOpenAddress;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool OverLink(const QPoint& pos, int& row) const;
    QString Cell(int row, int col) const;
    void SetCell(int row, int col, const QString& text);

    const TProgramServices& FServices;
};
