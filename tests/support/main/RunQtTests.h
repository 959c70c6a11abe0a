#pragma once
// The body of every Qt test program's main(): a private home, an offscreen
// QApplication, dummy sound and no system bus, so that no test touches the user's
// files, screen, speakers or the machine's firewall (a test with a bus of its own
// sets the address again).

#include <QApplication>
#include <gtest/gtest.h>

#include "TestHome.h"

inline int RunQtTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("ORVANTA_SOURCE_DIR"))
        qputenv("ORVANTA_SOURCE_DIR", ORVANTA_TEST_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("ORVANTA_BIN_DIR")) qputenv("ORVANTA_BIN_DIR", ORVANTA_TEST_BIN_DIR);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanta-tests-have-no-system-bus");
    ::testing::InitGoogleTest(&argc, argv);
    TTestHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
