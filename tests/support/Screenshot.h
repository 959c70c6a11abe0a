#pragma once
// A picture of a window for a person to look at: saved when ORVANTA_SCREENSHOT_DIR names a
// folder (run under Xvfb with QT_QPA_PLATFORM=xcb to see the real style), else nothing.

#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

inline void SaveScreenshot(QWidget& w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}
