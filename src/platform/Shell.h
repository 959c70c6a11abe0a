#pragma once
// Opening addresses, files and folders with the desktop's default handler.

#include <QString>

// Opens a web or mailto: address, a file or a folder. Returns false when no handler took it.
bool ShellOpen(const QString& target);
// Opens the folder that holds the file, with the file selected where the file manager can.
bool ShellShowInFolder(const QString& filePath);
// Starts a program detached (the language restart). Returns false when it could not start.
bool ShellStartProgram(const QString& program);
