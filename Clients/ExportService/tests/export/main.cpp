#include "SambaLeakSuppression.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The workers' signals reach the test through the core application's event loop.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
