/*
 * Answers boxes without a user: one class prints them and declines, the other records them and
 * takes its answers from a queue.
 */
#include "core/Dialogs.h"

#include <cstdio>

void TUnattendedDialogs::Message(TDialogKind, const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

bool TUnattendedDialogs::Ask(TDialogKind, const QString& text)
{
    std::fprintf(stderr, "%s [No]\n", qUtf8Printable(text));
    return false;
}

void TScriptedDialogs::Message(TDialogKind kind, const QString& text)
{
    Shown.push_back({kind, text, false});
}

bool TScriptedDialogs::Ask(TDialogKind kind, const QString& text)
{
    // Recorded before the answer is looked up, so a question beyond the script's end still appears
    // in Shown.
    Shown.push_back({kind, text, true});
    if (FAnswers.empty()) return false;
    const bool yes = FAnswers.front();
    FAnswers.pop_front();
    return yes;
}
