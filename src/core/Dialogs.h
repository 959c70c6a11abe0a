#pragma once
// Every message box and question of the program goes through TDialogs, so
// that tests answer them from a script and read what was asked. The real boxes
// (TQtDialogs) are the window's, in ui/QtDialogs.h.
// Thread: main thread.

#include <QString>
#include <deque>
#include <vector>

enum class TDialogKind { Information, Warning, Error, Confirmation };

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // A box with an OK button.
    virtual void Message(TDialogKind kind, const QString& text) = 0;
    // A box with Yes and No; true for Yes.
    virtual bool Ask(TDialogKind kind, const QString& text) = 0;
    // Someone is at the screen to use a window that opens by itself.
    virtual bool Attended() const { return false; }
};

// For runs with nobody at the screen (scripts, a smoke test of the program):
// every box is written to standard error and answered at once, OK or No.
class TUnattendedDialogs : public TDialogs {
public:
    void Message(TDialogKind kind, const QString& text) override;
    bool Ask(TDialogKind kind, const QString& text) override;
};

// Answers questions from a script (Yes/No in order; No when the script runs
// out) and records everything shown.
class TScriptedDialogs : public TDialogs {
public:
    struct TShown {
        TDialogKind Kind;
        QString Text;
        bool Question;
    };
    void Message(TDialogKind kind, const QString& text) override;
    bool Ask(TDialogKind kind, const QString& text) override;
    void Answer(bool yes) { FAnswers.push_back(yes); }

    std::vector<TShown> Shown;

private:
    std::deque<bool> FAnswers;
};
