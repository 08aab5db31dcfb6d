#include <QCoreApplication>

#include <gtest/gtest.h>

// Tests drive Qt objects, so they run inside an application object; tests that
// wait do so with a local event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
