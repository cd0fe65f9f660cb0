#include "RepairApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CRepairApp app;
    return app.Run();
}
