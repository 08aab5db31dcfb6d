#include <QApplication>

#include <gtest/gtest.h>

// Widget tests need a QApplication; the platform (offscreen or an X server)
// comes from the environment CTest sets.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
