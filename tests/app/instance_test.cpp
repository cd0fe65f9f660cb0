// Starting the window from the command line: its arguments, and one window per user: a later start
// hands its files to the running window, across real processes on the offscreen platform.
#include "DialogService.h"
#include "MainFrame.h"
#include "QtSettingsStore.h"
#include "RepairApp.h"
#include "RepairView.h"
#include "SingleInstance.h"
#include "StartArguments.h"
#include "TextTable.h"
#include "Translate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string_view>

namespace
{

void WriteFile(const QString& path, const QByteArray& bytes = "%PDF-1.4\n%%EOF\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A start of the window as main() makes it, with its own settings and scripted dialogs. While
// the window is up it prints its file list ("list=a|b") each time the list changes; without a window
// it prints the exit code and the messages shown.
int StartWindow(const QString& iniPath, const QStringList& given)
{
    CQtSettingsStore settings(iniPath);
    CSingleInstance guard;
    CDialogService::Instance().SetScripted(true);
    CRepairApp app(settings, guard);
    if (!app.Start(ExpandStartPaths(given)))
    {
        std::printf(
            "exit=%d\nmessages=%s\n", app.ExitCode(),
            qPrintable(CDialogService::Instance().Texts(QStringLiteral("message")).join(QLatin1Char('|'))));
        return app.ExitCode();
    }
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         const QString list = app.MainFrame()->View()->FilePaths().join(QLatin1Char('|'));
                         if (list == shown)
                             return;
                         shown = list;
                         std::printf("list=%s\n", qPrintable(list));
                         std::fflush(stdout);
                     });
    poll.start(20);
    return QApplication::exec();
}

} // namespace

class CInstanceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    QString Path(const QString& name) const { return m_folder->filePath(name); }

    // Waits for the running window's next list line.
    static QString NextList(QProcess& window)
    {
        for (int waited = 0; waited < 30000 && !window.canReadLine(); waited += 50)
            window.waitForReadyRead(50);
        return QString::fromUtf8(window.readLine()).trimmed();
    }

    // The user's runtime folder and home of the starts in this test.
    QProcessEnvironment StartEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
        return environment;
    }

    static QString InstalledProgram()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/sorvane-pdf-repair");
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        QDir().mkpath(Path(QStringLiteral("runtime")));
        QFile::setPermissions(Path(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void argumentsAreRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("paths");
        using Mode = CStartArguments::Mode;
        QTest::newRow("files") << QStringList{"a.pdf", "dir"} << int(Mode::Window)
                               << QStringList{"a.pdf", "dir"};
        QTest::newRow("nothing") << QStringList{} << int(Mode::Window) << QStringList{};
        QTest::newRow("help after a file")
            << QStringList{"a.pdf", "--help"} << int(Mode::Help) << QStringList{"a.pdf"};
        QTest::newRow("help beats version") << QStringList{"-V", "-h"} << int(Mode::Help) << QStringList{};
        QTest::newRow("version") << QStringList{"--version"} << int(Mode::Version) << QStringList{};
        QTest::newRow("help beats an unknown option")
            << QStringList{"--bogus", "-h"} << int(Mode::Help) << QStringList{};
        QTest::newRow("unknown option")
            << QStringList{"a.pdf", "--bogus"} << int(Mode::UsageError) << QStringList{"a.pdf"};
        QTest::newRow("names after --")
            << QStringList{"--", "--help", "-x.pdf"} << int(Mode::Window) << QStringList{"--help", "-x.pdf"};
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << int(Mode::Window) << QStringList{"-"};
    }

    void argumentsAreRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QStringList, paths);
        const CStartArguments start = ParseStartArguments(QStringList{"sorvane-pdf-repair"} + arguments);
        QCOMPARE(int(start.mode), mode);
        QCOMPARE(start.paths, paths);
        QCOMPARE(start.error.isEmpty(), mode != int(CStartArguments::Mode::UsageError));
    }

    // A folder stands for the PDF files beneath it, sorted; links are not followed; names are absolute.
    void foldersStandForTheirPdfFiles()
    {
        WriteFile(Path("in/b.pdf"));
        WriteFile(Path("in/sub/A.PDF"));
        WriteFile(Path("in/notes.txt"));
        WriteFile(Path("elsewhere/linked.pdf"));
        QVERIFY(QFile::link(Path("elsewhere"), Path("in/link")));
        QVERIFY(QFile::link(Path("elsewhere/linked.pdf"), Path("in/link.pdf")));
        const QString saved = QDir::currentPath();
        QDir::setCurrent(m_folder->path());
        const QStringList files = ExpandStartPaths({"in", "missing.pdf", "in/../in/b.pdf"});
        QDir::setCurrent(saved);
        QCOMPARE(files, (QStringList{Path("in/b.pdf"), Path("in/sub/A.PDF"), Path("missing.pdf"),
                                     Path("in/b.pdf")}));
    }

    // The window opens with the files of its command line; a later start of the program with a third
    // file (named relative to its own folder) and a folder adds them to that window and ends; only one
    // window runs.
    void laterStartHandsItsFilesToTheWindow()
    {
        for (const char* name : {"one.pdf", "two.pdf", "other/three.pdf", "other/more/four.pdf"})
            WriteFile(Path(name));
        QProcess window;
        window.setProcessEnvironment(StartEnvironment());
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--window"), Path(QStringLiteral("settings.ini")), Path("one.pdf"),
                      Path("two.pdf")});
        QCOMPARE(NextList(window), "list=" + Path("one.pdf") + "|" + Path("two.pdf"));

        QProcess later;
        later.setProcessEnvironment(StartEnvironment());
        later.setWorkingDirectory(Path("other"));
        later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        later.start(InstalledProgram(), {QStringLiteral("three.pdf"), QStringLiteral("more")});
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        const QStringList all{Path("one.pdf"), Path("two.pdf"), Path("other/three.pdf"),
                              Path("other/more/four.pdf")};
        QCOMPARE(NextList(window), "list=" + all.join(QLatin1Char('|')));
        window.kill();
        window.waitForFinished();
    }

    // A lock whose holder does not answer (an older version, a hung window): the later start says so,
    // in English, and ends with its own code instead of waiting for ever.
    void silentHolderIsReported()
    {
        CSingleInstance holder(Path("instance.lock"));
        QVERIFY(holder.TryAcquire());
        CSingleInstance later(Path("instance.lock"));
        QVERIFY(!later.TryAcquire());
        // The socket listens, but this thread never runs its event loop here: no answer comes.
        QVERIFY(!later.HandOver({Path("x.pdf")}, 300));
    }

    // Whatever else reaches the socket is dropped without disturbing the window.
    void strangeMessagesAreDropped()
    {
        CSingleInstance holder(Path("instance.lock"));
        QVERIFY(holder.TryAcquire());
        QVERIFY(holder.IsListening());
        QStringList received;
        connect(&holder, &CSingleInstance::pathsReceived, this,
                [&](const QStringList& paths) { received = paths; });
        QLocalSocket stranger;
        stranger.connectToServer(holder.SocketPath());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(QByteArray("GET / HTTP/1.0\r\n\r\n"));
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QVERIFY(received.isEmpty());
    }

    // Files handed over once a repair has started cannot join its list: the window says how many
    // were not added instead of dropping them unseen.
    void filesArrivingAfterTheRunStartAreReported()
    {
        CDialogService& dialogs = CDialogService::Instance();
        dialogs.SetScripted(true);
        dialogs.ClearQueues();
        dialogs.ClearRecords();
        WriteFile(Path("first.pdf"));
        CQtSettingsStore settings(Path("settings.ini"));
        CSingleInstance guard(Path("instance.lock"));
        CRepairApp app(settings, guard);
        QVERIFY(app.Start({Path("first.pdf")}));
        CRepairView& view = *app.MainFrame()->View();
        CRepairSetup engineOnly;
        engineOnly.useHelpers = false;
        view.SetRepairSetup(engineOnly);
        QVERIFY(QDir().mkpath(Path("target")));
        dialogs.QueueFolder(Path("target"));
        view.StartRepair();
        QTRY_VERIFY_WITH_TIMEOUT(view.IsRunStarted() && !view.IsRunInProgress(), 20000);

        emit guard.pathsReceived({Path("late.pdf"), Path("later.pdf")});
        QVERIFY(
            dialogs.Texts(QStringLiteral("message"))
                .contains(TrFormat(L"%1 file(s) not added: files can be added only before a repair starts.",
                                   {QStringLiteral("2")})));
        QCOMPARE(view.FilePaths(), QStringList{Path("first.pdf")});
    }

    // --help and --version answer in a terminal without a display, in the language of LANG.
    void helpNeedsNoDisplay()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        program.setProcessEnvironment(environment);
        program.start(InstalledProgram(), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(help.startsWith(QStringLiteral("Aufruf: sorvane-pdf-repair")), qPrintable(help));
        QVERIFY(help.contains(QStringLiteral("--version")));
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::string_view(argv[1]) == "--window")
    {
        QApplication application(argc, argv);
        const QStringList arguments = QApplication::arguments();
        return StartWindow(arguments.at(2), arguments.mid(3));
    }
    QApplication application(argc, argv);
    CInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "instance_test.moc"
