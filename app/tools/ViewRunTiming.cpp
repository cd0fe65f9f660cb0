// Times a repair run inside the wizard and how long the window went without handling its events, and
// optionally how long a Stop takes to be answered once a given step shows.
// Usage: sorvane-view-timing [--helpers] [--images always|when-needed|never] [--files-at-once N]
//                            [--stop-at STEP] TARGET_FOLDER FILE...
// Without --helpers the engine runs alone; with it, the helpers and the inspector beside this program
// take part as in the installed program. --stop-at presses Stop (and confirms) as soon as a row shows
// that step (its English text, e.g. "Drawing page images") and prints how long the run took to end.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DialogService.h"
#include "ProgressGridWidget.h"
#include "RepairView.h"
#include "SettingsStore.h"
#include "TextTable.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CMemorySettingsStore settings;
    bool helpers = false;
    QString stopAt;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first)
    {
        const std::string option = argv[first];
        if (option == "--helpers")
            helpers = true;
        else if (option == "--images" && first + 1 < argc)
            settings.SetString(kHelpersSection, kImageRebuildsValue, QString::fromLocal8Bit(argv[++first]).toStdWString());
        else if (option == "--files-at-once" && first + 1 < argc)
            settings.SetInt(kRunSection, kFilesAtOnceValue, std::atoi(argv[++first]));
        else if (option == "--stop-at" && first + 1 < argc)
            stopAt = QString::fromLocal8Bit(argv[++first]);
        else
            break;
    }
    if (argc - first < 2)
    {
        std::fprintf(stderr, "usage: sorvane-view-timing [--helpers] [--images WHEN] [--files-at-once N] "
                             "[--stop-at STEP] TARGET_FOLDER FILE...\n");
        return 2;
    }
    ProcessTextTable().BuildTextTables(settings);
    CDialogService& dialogs = CDialogService::Instance();
    dialogs.SetScripted(true);

    CRepairView view(settings);
    if (!helpers)
    {
        CRepairSetup setup;
        setup.useHelpers = false;
        view.SetRepairSetup(setup);
    }
    view.resize(1100, 640);
    view.show();
    QStringList files;
    for (int i = first + 1; i < argc; ++i)
        files.append(QString::fromLocal8Bit(argv[i]));
    view.AddPaths(files);

    // A timer that should fire every 5 ms: the longest gap between two firings is the longest time
    // the window could not repaint or take a click.
    QElapsedTimer run;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    qint64 stoppedAt = -1;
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
                         if (stoppedAt >= 0 || stopAt.isEmpty() || !view.IsRunInProgress())
                             return;
                         for (int row = 0; row < grid->rowCount(); ++row)
                             if (grid->item(row, 1)->text() == stopAt)
                             {
                                 dialogs.QueueAnswer(true);
                                 view.StopRun();
                                 stoppedAt = run.elapsed();
                                 break;
                             }
                     });

    dialogs.QueueFolder(QString::fromLocal8Bit(argv[first]));
    run.start();
    sinceTick.start();
    ticker.start();
    view.StartRepair();
    // This tool's own wait, sleeping between events (the ticker wakes it); the window itself never pumps
    // its loop.
    while (dialogs.Texts(QStringLiteral("dialog")).isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const qint64 ended = run.elapsed();
    std::printf("run %.3f s, longest time without events %lld ms (between \"%s\" and \"%s\")\n", ended / 1000.0,
                static_cast<long long>(longestGap), qPrintable(gapBefore), qPrintable(gapAfter));
    if (!stopAt.isEmpty())
    {
        if (stoppedAt < 0)
            std::printf("the step \"%s\" never showed: no stop\n", qPrintable(stopAt));
        else
            std::printf("stop at \"%s\" answered in %lld ms\n", qPrintable(stopAt),
                        static_cast<long long>(ended - stoppedAt));
    }
    return 0;
}
