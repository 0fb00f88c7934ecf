#include "SambaLeakSuppression.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt networking and processes want a core application.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
