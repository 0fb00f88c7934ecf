#include "UnprivilegedChild.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

// Permission cases run this program again as an unprivileged user ("--fs-child=<case>").
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strncmp(argv[1], "--fs-child=", 11) == 0)
        return ZorTest::runUnprivilegedChild(argv[1] + 11, argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
