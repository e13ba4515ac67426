// GoogleTest's main with a Qt core application around it: the serial port needs an event
// dispatcher on the thread that opens it.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
