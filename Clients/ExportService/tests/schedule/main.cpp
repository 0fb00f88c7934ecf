#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt loads its SQL driver plugins through the core application.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
