/*
 * Moves a window's geometry to and from the stored record, field by field.
 */
#include "ui/FormPosition.h"

#include "core/SettingsFile.h"

#include <QWidget>

bool ReadAndSetFormPosition(QWidget* form)
{
    const TStoredFormPosition p = ReadFormPosition();
    // A missing field leaves that coordinate or size as the window has it.
    if (p.Left) form->move(*p.Left, form->y());
    if (p.Top) form->move(form->x(), *p.Top);
    if (p.Width) form->resize(*p.Width, form->height());
    if (p.Height) form->resize(form->width(), *p.Height);
    if (p.Maximized)
        form->setWindowState(*p.Maximized ? (form->windowState() | Qt::WindowMaximized)
                                          : (form->windowState() & ~Qt::WindowMaximized));
    return p.Left.has_value();
}

void SaveFormPosition(const QWidget* form)
{
    TStoredFormPosition p;
    p.Left = form->x();
    p.Top = form->y();
    p.Width = form->width();
    p.Height = form->height();
    p.Maximized = form->isMaximized();
    // Picks the overload taking the record, so this is no recursion.
    SaveFormPosition(p);
}
