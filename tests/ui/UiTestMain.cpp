#include <QApplication>

#include <gtest/gtest.h>

// Widget tests need a QApplication. They draw offscreen unless told
// otherwise, also while CTest lists them at build time, and find the images
// and symbols where the build puts them.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUENLARK_RESOURCES_DIR"))
        qputenv("QUENLARK_RESOURCES_DIR", QUENLARK_BUILD_RESOURCES);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
