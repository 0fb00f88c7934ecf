#include <QCoreApplication>

#include <gtest/gtest.h>

// Thread helpers need a Qt core application (event loops, queued calls, timers).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
