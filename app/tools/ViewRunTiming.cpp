// Times a repair run inside the wizard (engine only) and how long the window went without handling
// its events, for comparison with the command-line tool on the same files.
// Usage: sorvane-view-timing TARGET_FOLDER FILE...
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "DialogService.h"
#include "RepairView.h"
#include "ProgressGridWidget.h"
#include "SettingsStore.h"
#include "TextTable.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: sorvane-view-timing TARGET_FOLDER FILE...\n");
        return 2;
    }
    CMemorySettingsStore settings;
    ProcessTextTable().BuildTextTables(settings);
    CDialogService& dialogs = CDialogService::Instance();
    dialogs.SetScripted(true);

    CRepairView view(settings);
    CRepairSetup setup;
    setup.useHelpers = false;
    view.SetRepairSetup(setup);
    view.resize(1100, 640);
    view.show();
    QStringList files;
    for (int i = 2; i < argc; ++i)
        files.append(QString::fromLocal8Bit(argv[i]));
    view.AddPaths(files);

    // A timer that should fire every 5 ms: the longest gap between two firings is the longest time
    // the window could not repaint or take a click.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QString statusBefore, gapBefore, gapAfter;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         // The first row's step and percentage on both sides of the gap say where it was.
                         CProgressGridWidget* grid = view.ProgressGrid();
                         const QString status =
                             grid->rowCount() == 0
                                 ? QString()
                                 : grid->item(0, 1)->text() + QLatin1Char(' ') + grid->item(0, 2)->text();
                         if (view.IsRunInProgress() && sinceTick.elapsed() > longestGap)
                         {
                             longestGap = sinceTick.elapsed();
                             gapBefore = statusBefore;
                             gapAfter = status;
                         }
                         statusBefore = status;
                         sinceTick.restart();
                     });

    dialogs.QueueFolder(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer run;
    run.start();
    sinceTick.start();
    ticker.start();
    view.StartRepair();
    while (dialogs.Texts(QStringLiteral("dialog")).isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("run %.3f s, longest time without events %lld ms (between \"%s\" and \"%s\")\n",
                run.elapsed() / 1000.0, static_cast<long long>(longestGap), qPrintable(gapBefore),
                qPrintable(gapAfter));
    return 0;
}
