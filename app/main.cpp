#include "PellaryApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CPellaryApp app;
    return app.Run();
}
