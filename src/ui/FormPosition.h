#pragma once
// The main window's position, kept in the program's registry key (core/SettingsFile.h).
// Thread: main thread.

class QWidget;

// Applies the stored window position; true when one was stored ("formpos_left").
bool ReadAndSetFormPosition(QWidget* form);
// Stores the window position when the program's registry key exists.
void SaveFormPosition(const QWidget* form);
