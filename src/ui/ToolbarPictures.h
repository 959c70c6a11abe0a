#pragma once
// The tool-bar pictures: the desktop's icon theme where it has the icon, else
// a picture of our own drawing, so the tool bar never shows empty buttons.

#include <QIcon>

// Picture number n of the tool-bar image list (0..14), 48 x 48.
QIcon ToolbarPicture(int number);
