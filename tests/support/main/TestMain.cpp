// main() of the Qt test programs: the whole process runs in a private home
// with an offscreen QApplication, so no test touches the user's files or screen.

#include <QApplication>
#include <gtest/gtest.h>

#include "TestHome.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    if (qEnvironmentVariableIsEmpty("ORVANTA_SOURCE_DIR"))
        qputenv("ORVANTA_SOURCE_DIR", ORVANTA_TEST_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("ORVANTA_BIN_DIR")) qputenv("ORVANTA_BIN_DIR", ORVANTA_TEST_BIN_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    TTestHome home;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
