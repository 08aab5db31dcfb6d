#include "support/XvfbDisplay.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// For tests that need a real X server (key grabs, a tray host): one of the
// test's own, started before Qt connects to it.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const std::unique_ptr<quenlark::test::XvfbDisplay> display = quenlark::test::XvfbDisplay::startForThisProcess();
    if (!display)
        return 1;
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
