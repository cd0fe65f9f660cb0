#include <QCoreApplication>

#include <gtest/gtest.h>

// QProcess needs an application object in the process.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
