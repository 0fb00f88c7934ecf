#include <QCoreApplication>

#include <gtest/gtest.h>

// The framework's tests need a Qt core application (event loops, queued signals, settings).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
