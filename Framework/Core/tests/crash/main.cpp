#include "CrashChild.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

// The crash tests start this program again as the child that crashes ("--crash-child=<case>").
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strncmp(argv[1], "--crash-child=", 14) == 0)
        return ZorTest::runCrashChild(argv[1] + 14, argc, argv);
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
