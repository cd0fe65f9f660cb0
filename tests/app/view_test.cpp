// The repair wizard driven as a user would: files added through a stand-in for the file dialog,
// message boxes answered by the dialog service's queue, real repair runs into a temporary folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "AboutDlg.h"
#include "DialogService.h"
#include "DlgCustomMessage.h"
#include "GridURLItemEx.h"
#include "PellaryView.h"
#include "ProductLinks.h"
#include "ProgressGridWidget.h"
#include "ProgressItem.h"
#include "RepairPipeline.h"
#include "SettingsStore.h"
#include "TextTable.h"
#include "Translate.h"

namespace
{

// A readable one-page file.
const char kOnePage[] =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length 34 >>\nstream\nBT /F1 12 Tf 20 100 Td (Hi) Tj ET\nendstream\nendobj\n"
    "xref\n0 5\n0000000000 65535 f \n"
    "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";

// The same file with junk inserted after the header: every offset of its cross-reference table is wrong.
const char kJunkAfterHeader[] =
    "%PDF-1.4\n"
    "%% some junk a broken transfer left behind %%\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length 34 >>\nstream\nBT /F1 12 Tf 20 100 Td (Hi) Tj ET\nendstream\nendobj\n"
    "xref\n0 5\n0000000000 65535 f \n"
    "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";

// Named .pdf, but no PDF object inside.
const char kNoObjects[] = "This text only pretends to be a PDF file.\n";

struct CSizeCase
{
    qint64 bytes;
    const char* shown;
};

} // namespace

class ViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addFilesShowsEachAdditionOnTopInReverse();
    void addFilesShowsRoundedSizes();
    void addFilesKeepsOnlyNamesWithPdfAndFixesSeparators();
    void addFilesRefusesDuplicatesWithTranslatedMessage();
    void addFilesWarnsOnceAboutNetworkPaths();
    void droppedFilesFollowTheSameRules();
    void removeSelectedAndRemoveAll();
    void repairRefusesAnEmptyList();
    void repairStaysOnListWhenFolderDialogIsCancelled();
    void runRepairsThreeFilesIntoTheTargetFolder();
    void stopDuringSecondFileLeavesThirdPending();
    void backShowsTheListAndASecondRunNumbersFolders();
    void captionMarksButtonNamesBoldInEachLanguage();
    void topButtonsFollowTheLanguageAtEachResize();
    void menuCommandsAreEnabledOnlyOnTheListPage();
    void finishClosesTheWindow();

    void progressCellLayout();
    void progressCellDrawsBarOnlyWhenWide();
    void progressCellShowsTranslatedDoneWhenFinished();
    void linkCellOpensItsTargetOnClick();
    void gridSourceColumnTakesTheRoomAndKeepsFileNames();
    void completionDialogOpensFolderAndStaysOpen();
    void aboutDialogLinksAndTexts();

private:
    QString WriteFile(const QString& name, const QByteArray& bytes);
    void SetLanguage(const wchar_t* language);
    void WaitForCompletion();
    QTableWidget* FileList() const { return m_view->findChild<QTableWidget*>(QStringLiteral("fileList")); }
    QPushButton* Button(const char* name) const
    {
        return m_view->findChild<QPushButton*>(QLatin1String(name));
    }
    QStringList Column(int column) const;
    CRepairSetup EngineOnly() const;

    CDialogService& m_dialogs = CDialogService::Instance();
    CMemorySettingsStore m_settings;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<CPellaryView> m_view;
};

void ViewTest::initTestCase()
{
    m_dialogs.SetScripted(true);
}

void ViewTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SetLanguage(L"English");
    m_dialogs.ClearQueues();
    m_dialogs.ClearRecords();
    m_view = std::make_unique<CPellaryView>(m_settings);
    m_view->SetRepairSetup(EngineOnly());
    m_view->resize(1000, 640);
    m_view->show();
}

void ViewTest::cleanup()
{
    m_view.reset();
    m_folder.reset();
    SetLanguage(L"English");
}

QString ViewTest::WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_folder->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void ViewTest::SetLanguage(const wchar_t* language)
{
    m_settings.SetString(kLanguageSection, kLanguageValue, language);
    ProcessTextTable().BuildTextTables(m_settings);
}

QStringList ViewTest::Column(int column) const
{
    QStringList texts;
    for (int row = 0; row < FileList()->rowCount(); ++row)
        texts.append(FileList()->item(row, column)->text());
    return texts;
}

CRepairSetup ViewTest::EngineOnly() const
{
    CRepairSetup setup;
    setup.useHelpers = false;
    return setup;
}

void ViewTest::WaitForCompletion()
{
    QTRY_VERIFY_WITH_TIMEOUT(
        m_dialogs.Texts(QStringLiteral("dialog")).size() >= 1 && !m_view->IsRunInProgress(), 20000);
}

void ViewTest::addFilesShowsEachAdditionOnTopInReverse()
{
    const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b");
    const QString c = WriteFile("c.pdf", "c"), d = WriteFile("d.pdf", "d");
    const struct
    {
        QStringList selection;
        QStringList shown;
    } steps[] = {
        {{a, b}, {b, a}},
        {{c}, {c, a, b}},
        {{d}, {d, b, a, c}},
    };
    for (const auto& step : steps)
    {
        m_dialogs.QueueOpenFiles(step.selection);
        m_view->AddFiles();
        QCOMPARE(Column(0), step.shown);
    }
    QCOMPARE(m_dialogs.Texts("openFiles"), QStringList(3, QStringLiteral("Select file(s) to repair")));
    QVERIFY(m_dialogs.Texts("message").isEmpty());
}

void ViewTest::addFilesShowsRoundedSizes()
{
    const CSizeCase cases[] = {
        {0, "0 KB"},
        {512, "0 KB"},
        {513, "1 KB"},
        {600, "1 KB"},
        {1536, "1 KB"},
        {1537, "2 KB"},
        {52 * 1024, "52 KB"},
        {(qint64(1) << 31) + 513, "2097153 KB"},
        {qint64(3) << 30, "3145728 KB"},
    };
    for (const CSizeCase& entry : cases)
        QCOMPARE(CPellaryView::SizeText(entry.bytes), QString::fromLatin1(entry.shown));

    // Through the list: real files, a sparse one past 2 GiB, and one that cannot be opened.
    const QString small = WriteFile("small.pdf", QByteArray(1537, 'x'));
    const QString large = WriteFile("large.pdf", "");
    {
        QFile file(large);
        QVERIFY(file.resize((qint64(3) << 30) + 600));
    }
    const QString missing = m_folder->filePath("missing.pdf");
    m_view->AddPaths({small, large, missing});
    QCOMPARE(Column(0), (QStringList{missing, large, small}));
    QCOMPARE(Column(1), (QStringList{"0 KB", "3145729 KB", "2 KB"}));
}

void ViewTest::addFilesKeepsOnlyNamesWithPdfAndFixesSeparators()
{
    const QString folder = m_folder->path();
    m_view->AddPaths({folder + "/scan.txt", folder + "/report.pdf.bak", folder + "/UPPER.PDF",
                      folder + "//sub///doubled.pdf", folder + "/pdf-without-dot"});
    QCOMPARE(Column(0),
             (QStringList{folder + "/sub/doubled.pdf", folder + "/UPPER.PDF", folder + "/report.pdf.bak"}));
    QVERIFY(m_dialogs.Texts("message").isEmpty());
}

void ViewTest::addFilesRefusesDuplicatesWithTranslatedMessage()
{
    const struct
    {
        const wchar_t* language;
        const char* suffix;
    } cases[] = {
        {L"English", " already exist in the list."},
        {L"French", " existe d\u00e9j\u00e0 dans la liste."},
        {L"German", " ist bereits in der Liste vorhanden."},
    };
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b");
        FileList()->setRowCount(0);
        m_dialogs.ClearRecords();
        m_view->AddPaths({a});
        m_view->AddPaths({a, b, a});
        QCOMPARE(Column(0), (QStringList{b, a}));
        const QString expected = a + QString::fromUtf8(entry.suffix);
        QCOMPARE(m_dialogs.Texts("message"), (QStringList{expected, expected}));
    }
}

void ViewTest::addFilesWarnsOnceAboutNetworkPaths()
{
    for (const wchar_t* language : {L"English", L"French"})
    {
        SetLanguage(language);
        FileList()->setRowCount(0);
        m_dialogs.ClearRecords();
        m_view->AddPaths({"//server/share/one.pdf", "//server/share/two.pdf"});
        QCOMPARE(Column(0), (QStringList{"//server/share/two.pdf", "//server/share/one.pdf"}));
        // Kilobytes are "Ko" in French.
        const QString zero = language == std::wstring(L"French") ? "0 Ko" : "0 KB";
        QCOMPARE(Column(1), (QStringList{zero, zero}));
        const QString warning =
            Tr(L"You are selecting the file from network. It's advisable to copy the file to "
               L"local computer for better saving results.");
        QCOMPARE(m_dialogs.Texts("message"), QStringList{warning});
        QCOMPARE(warning.startsWith("You are selecting"), language == std::wstring(L"English"));
    }
    m_dialogs.ClearRecords();
    FileList()->setRowCount(0);
    m_view->AddPaths({WriteFile("local.pdf", "x")});
    QVERIFY(m_dialogs.Texts("message").isEmpty());
}

void ViewTest::droppedFilesFollowTheSameRules()
{
    const QString a = WriteFile("a.pdf", "a");
    const QString text = WriteFile("notes.txt", "n");
    auto drop = [&](const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &enter);
        QDropEvent dropped(QPointF(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &dropped);
        return enter.isAccepted();
    };
    QVERIFY(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(text), QUrl("https://example.org/x.pdf")}));
    QCOMPARE(Column(0), QStringList{a});
    drop({QUrl::fromLocalFile(a)});
    QCOMPARE(m_dialogs.Texts("message"), QStringList{a + " already exist in the list."});
}

void ViewTest::removeSelectedAndRemoveAll()
{
    m_view->RemoveSelectedFiles();
    m_view->RemoveAllFiles();
    QCOMPARE(m_dialogs.Texts("message"),
             (QStringList{"Please select file to remove.", "No file to remove."}));

    const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b"), c = WriteFile("c.pdf", "c");
    m_view->AddPaths({a, b, c}); // shown c, b, a
    m_dialogs.ClearRecords();
    m_view->RemoveSelectedFiles();
    QCOMPARE(m_dialogs.Texts("message"), QStringList{"Please select file to remove."});
    QCOMPARE(FileList()->rowCount(), 3);

    FileList()->selectRow(0);
    FileList()->selectionModel()->select(FileList()->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_view->RemoveSelectedFiles();
    QCOMPARE(Column(0), QStringList{b});

    m_dialogs.ClearRecords();
    m_dialogs.QueueAnswer(false);
    m_view->RemoveAllFiles();
    QCOMPARE(Column(0), QStringList{b});
    m_dialogs.QueueAnswer(true);
    m_view->RemoveAllFiles();
    QCOMPARE(FileList()->rowCount(), 0);
    QCOMPARE(m_dialogs.Texts("question"), QStringList(2, "Are you sure you want to remove all files?"));
}

void ViewTest::repairRefusesAnEmptyList()
{
    for (const char* name : {"repairButton", "backButton", "stopButton", "finishButton", "addButton",
                             "removeButton", "removeAllButton"})
        QCOMPARE(Button(name)->toolTip(), Button(name)->text());

    QTest::mouseClick(Button("repairButton"), Qt::LeftButton);
    QCOMPARE(m_dialogs.Texts("message"), QStringList{"No file(s) added to repair."});
    QVERIFY(m_dialogs.Texts("folder").isEmpty());
    QCOMPARE(m_view->Page(), 0);
}

void ViewTest::repairStaysOnListWhenFolderDialogIsCancelled()
{
    m_view->AddPaths({WriteFile("a.pdf", kOnePage)});
    m_view->StartRepair();
    m_view->StartRepair();
    QCOMPARE(m_dialogs.Texts("folder"),
             QStringList(2, "Please select the location to save the repaired file(s)."));
    QCOMPARE(m_view->Page(), 0);
    QVERIFY(!m_view->IsRunStarted());
    QVERIFY(Button("repairButton")->isVisible());
}

void ViewTest::runRepairsThreeFilesIntoTheTargetFolder()
{
    const QString good = WriteFile("in/good.pdf", kOnePage);
    const QString junk = WriteFile("in/junk.pdf", kJunkAfterHeader);
    const QString empty = WriteFile("in/empty.pdf", kNoObjects);
    // A folder name outside ASCII must survive every conversion on its way to the engine.
    const QString target = m_folder->filePath(QStringLiteral("Büro"));
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({empty, junk, good}); // shown good, junk, empty
    m_dialogs.QueueFolder(target);
    QTest::mouseClick(Button("repairButton"), Qt::LeftButton);
    QCOMPARE(m_view->Page(), 1);
    QCOMPARE(m_view->TargetFolder(), target + "/");
    WaitForCompletion();

    CProgressGridWidget* grid = m_view->ProgressGrid();
    QCOMPARE(grid->rowCount(), 3);
    const CRgb green{0, 255, 0}, red{255, 0, 0};
    const struct
    {
        QString source;
        QString status;
        CRgb colour;
        QString link;
    } rows[] = {
        {good, "Done", green, target + "/good.pdf/good.pdf"},
        {junk, "Done", green, target + "/junk.pdf/junk.pdf"},
        {empty, "No data found", red, ""},
    };
    for (int i = 0; i < 3; ++i)
    {
        QCOMPARE(grid->SourceItem(i)->text(), rows[i].source);
        QCOMPARE(grid->StatusItem(i)->text(), rows[i].status);
        QCOMPARE(grid->SourceItem(i)->TextColour(), rows[i].colour);
        QCOMPARE(grid->StatusItem(i)->TextColour(), rows[i].colour);
        QVERIFY(grid->ProgressItemAt(i)->IsFinished());
        QCOMPARE(grid->ProgressItemAt(i)->DisplayText(), rows[i].link.isEmpty() ? QStringLiteral("Fail") : QStringLiteral("Done"));
        // The link says what it opens; the file's path is its target.
        QCOMPARE(grid->LinkItem(i)->text(), rows[i].link.isEmpty() ? QString() : QStringLiteral("Engine output"));
        QCOMPARE(grid->LinkItem(i)->LinkTarget(), rows[i].link);
        QCOMPARE(grid->LinkItem(i)->foreground().color(),
                 rows[i].link.isEmpty() ? QColor(255, 0, 0) : QColor(0, 0, 255));
        if (rows[i].link.isEmpty())
            continue;
        // The link opens the repaired file, a PDF that an independent reader accepts.
        const QString output = rows[i].link;
        QFile file(output);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(output));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF-1."));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        if (!QStandardPaths::findExecutable("qpdf").isEmpty())
        {
            QProcess qpdf;
            qpdf.setProcessChannelMode(QProcess::MergedChannels);
            qpdf.start("qpdf", {"--check", output});
            QVERIFY(qpdf.waitForFinished(20000));
            QVERIFY2(qpdf.exitCode() == 0, qpdf.readAll().constData());
        }
    }
    // Nothing was recovered from it; its folder holds only the report that says so.
    QCOMPARE(QDir(target + "/empty.pdf").entryList(QDir::Files), QStringList{"repair-report.json"});
    QCOMPARE(m_dialogs.Texts("dialog"), QStringList{"completionDialog"});
    QVERIFY(Button("backButton")->isVisible());
    QVERIFY(Button("finishButton")->isVisible());
    QVERIFY(!Button("stopButton")->isVisible());
    QVERIFY(!m_view->IsRunInProgress());
    QVERIFY(m_view->findChild<QTextEdit*>("captionBox")
                ->toPlainText()
                .contains("File repair process is completed"));
}

void ViewTest::stopDuringSecondFileLeavesThirdPending()
{
    const QString first = WriteFile("first.pdf", kOnePage);
    const QString second = WriteFile("second.pdf", kOnePage);
    const QString third = WriteFile("third.pdf", kOnePage);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({third, second, first}); // shown first, second, third

    // While the second file is repaired the user clicks Stop and confirms; the click reaches the view
    // through the engine's poll.
    bool stopSeenByEngine = false;
    bool runFlagSeen = false;
    bool queryAnswer = false;
    bool menuEnabledDuringRun = true;
    int engineCalls = 0;
    CRepairSetup setup = EngineOnly();
    setup.engine = [&](const std::wstring& source, const std::wstring& output, IStatusCell* status,
                       IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData)
    {
        ++engineCalls; // the engine reads a copy of each source, under a generated name
        runFlagSeen = m_view->IsRunInProgress();
        CQueryRunInProgressEvent query;
        QCoreApplication::sendEvent(m_view.get(), &query);
        queryAnswer = query.m_runInProgress;
        menuEnabledDuringRun = m_view->IsCommandEnabled(ViewCommand::kMenuAddFiles);
        if (engineCalls == 2)
        {
            // Answered No the run goes on; answered Yes it stops after this file.
            m_dialogs.QueueAnswer(false);
            Button("stopButton")->click();
            if (m_view->IsStopRequested() || !Button("stopButton")->isVisible())
                return false;
            m_dialogs.QueueAnswer(true);
            QTimer::singleShot(0, Button("stopButton"), &QPushButton::click);
            QElapsedTimer waited;
            waited.start();
            while (!stopSeenByEngine && waited.elapsed() < 10000)
                stopSeenByEngine = poll(pollData, 0);
        }
        return RunVostraEngine(source, output, status, progress, message, poll, pollData);
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    WaitForCompletion();

    QVERIFY(stopSeenByEngine);
    QVERIFY(runFlagSeen);
    QVERIFY(queryAnswer);
    QVERIFY(!menuEnabledDuringRun);
    CProgressGridWidget* grid = m_view->ProgressGrid();
    QCOMPARE(grid->StatusItem(0)->text(), QStringLiteral("Done"));
    QVERIFY(grid->ProgressItemAt(1)->IsFinished());
    QVERIFY(grid->StatusItem(1)->text() != QStringLiteral("Pending.."));
    // The file never started says so, in its status and its progress column.
    QCOMPARE(grid->StatusItem(2)->text(), QStringLiteral("Not started"));
    QCOMPARE(grid->StatusItem(2)->TextColour(), (CRgb{147, 147, 255}));
    QCOMPARE(grid->SourceItem(2)->TextColour(), (CRgb{147, 147, 255}));
    QCOMPARE(grid->ProgressItemAt(2)->DisplayText(), QStringLiteral("Not started"));
    QCOMPARE(m_dialogs.Texts("question"),
             QStringList(2, "Are you sure you want to stop the saving process ?"));
    QVERIFY(!Button("stopButton")->isVisible());
    QCOMPARE(m_dialogs.Texts("dialog"), QStringList{"completionDialog"});
    QVERIFY(!QFileInfo::exists(target + "/third.pdf"));
    CQueryRunInProgressEvent query;
    QCoreApplication::sendEvent(m_view.get(), &query);
    QVERIFY(!query.m_runInProgress);
}

void ViewTest::backShowsTheListAndASecondRunNumbersFolders()
{
    const QString a = WriteFile("in/a.pdf", kOnePage), b = WriteFile("in/b.pdf", kOnePage);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({a, b});
    for (const char* expectedFolder : {"a.pdf", "(1)a.pdf"})
    {
        m_dialogs.ClearRecords();
        m_dialogs.QueueFolder(target);
        m_view->StartRepair();
        WaitForCompletion();
        QCOMPARE(m_view->ProgressGrid()->rowCount(), 2);
        QCOMPARE(m_view->ProgressGrid()->LinkItem(1)->LinkTarget(), target + "/" + expectedFolder + "/a.pdf");
        QTest::mouseClick(Button("backButton"), Qt::LeftButton);
        QCOMPARE(m_view->Page(), 0);
        QVERIFY(!m_view->IsRunStarted());
        QCOMPARE(Column(0), (QStringList{b, a}));
        QVERIFY(FileList()->isVisible());
        QVERIFY(!m_view->ProgressGrid()->isVisible());
    }
    QVERIFY(QFileInfo(target + "/(1)b.pdf/b.pdf").isFile());
}

void ViewTest::captionMarksButtonNamesBoldInEachLanguage()
{
    const struct
    {
        const wchar_t* language;
        int state;
        QStringList bold;
    } cases[] = {
        {L"English", 1, {"Add File(s)", "Repair"}},
        {L"French", 1, {"Ajouter des fichiers", "R\u00e9parer"}},
        {L"German", 1, {"Datei(en) hinzuf\u00fcgen", "Reparieren"}},
        {L"English", 2, {}},
        {L"German", 2, {}},
        {L"English", 3, {"Back", "Finish"}},
        {L"French", 3, {"Retour", "Terminer"}},
        {L"German", 3, {"Zur\u00fcck", "Fertigstellen"}},
    };
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        m_view->SetCaption(entry.state);
        const QString text = m_view->findChild<QTextEdit*>("captionBox")->toPlainText();
        QStringList bold;
        for (const auto& [first, last] : m_view->CaptionBoldRanges())
            bold.append(text.mid(first, last - first));
        QCOMPARE(bold, entry.bold);
    }
}

void ViewTest::topButtonsFollowTheLanguageAtEachResize()
{
    const struct
    {
        const wchar_t* language;
        QRect add, remove, removeAll;
    } cases[] = {
        {L"English", {14, 82, 90, 30}, {124, 82, 105, 30}, {249, 82, 120, 30}},
        {L"French", {14, 82, 125, 30}, {159, 82, 143, 30}, {322, 82, 158, 30}},
        {L"German", {14, 82, 130, 30}, {164, 82, 130, 30}, {314, 82, 145, 30}},
        {L"Klingon", {14, 82, 90, 30}, {124, 82, 105, 30}, {249, 82, 120, 30}},
    };
    // At a font small enough for every text the buttons sit exactly where the language puts them.
    const auto setTopFont = [this](int pixels)
    {
        for (const char* name : {"addButton", "removeButton", "removeAllButton"})
        {
            QFont font = Button(name)->font();
            font.setPixelSize(pixels);
            Button(name)->setFont(font);
        }
    };
    setTopFont(6);
    int width = 900;
    for (const auto& entry : cases)
    {
        // Only the setting changes; the texts keep the language of the start.
        m_settings.SetString(kLanguageSection, kLanguageValue, entry.language);
        m_view->resize(++width, 600);
        QCOMPARE(Button("addButton")->geometry(), entry.add);
        QCOMPARE(Button("removeButton")->geometry(), entry.remove);
        QCOMPARE(Button("removeAllButton")->geometry(), entry.removeAll);
        QCOMPARE(Button("addButton")->text(), QStringLiteral("Add File(s)"));
    }
    // A large font widens the buttons instead of cutting their texts; they stay in a row.
    setTopFont(24);
    m_view->resize(++width, 600);
    int right = 0;
    for (const char* name : {"addButton", "removeButton", "removeAllButton"})
    {
        const QRect place = Button(name)->geometry();
        QVERIFY(place.width() > Button(name)->fontMetrics().horizontalAdvance(Button(name)->text()) + 16);
        QVERIFY(place.left() > right);
        QCOMPARE(place.top(), 82);
        right = place.right();
    }
    QCOMPARE(Button("repairButton")->geometry(), QRect(width - 110, 600 - 45, 90, 30));
    QCOMPARE(Button("backButton")->geometry(), QRect(width - 210, 600 - 45, 90, 30));
    QCOMPARE(FileList()->geometry(), QRect(20, 115, width - 40, 600 - 195));
    QCOMPARE(m_view->findChild<QTextEdit*>("captionBox")->geometry(), QRect(75, 600 - 60, width - 335, 55));
}

void ViewTest::menuCommandsAreEnabledOnlyOnTheListPage()
{
    using namespace ViewCommand;
    for (int id : {kMenuAddFiles, kMenuRemoveFiles, kMenuRepair})
        QVERIFY(m_view->IsCommandEnabled(id));
    QVERIFY(!m_view->IsCommandEnabled(kBack));
    QVERIFY(!m_view->HandleCommand(12345));

    m_view->AddPaths({WriteFile("a.pdf", kOnePage)});
    m_dialogs.QueueFolder(m_folder->path());
    QVERIFY(m_view->HandleCommand(kMenuRepair));
    WaitForCompletion();
    for (int id : {kMenuAddFiles, kMenuRemoveFiles, kMenuRepair})
        QVERIFY(!m_view->IsCommandEnabled(id));
    QVERIFY(m_view->IsCommandEnabled(kBack));
    QVERIFY(m_view->IsCommandEnabled(kFinish));

    // Add and Repair do nothing while the progress page shows.
    m_dialogs.ClearRecords();
    m_view->HandleCommand(kMenuAddFiles);
    m_view->HandleCommand(kRepair);
    QVERIFY(m_dialogs.m_records.isEmpty());
    QVERIFY(m_view->HandleCommand(kBack));
    QVERIFY(m_view->IsCommandEnabled(kMenuAddFiles));

    // Print, quick print and print preview print the view's picture.
    m_dialogs.ClearRecords();
    for (int id : {kPrint, kQuickPrint, kPrintPreview})
        QVERIFY(m_view->IsCommandEnabled(id) && m_view->HandleCommand(id));
    QCOMPARE(m_dialogs.Texts("print").size(), 3);
}

void ViewTest::finishClosesTheWindow()
{
    QVERIFY(m_view->isVisible());
    m_view->Finish();
    QTRY_VERIFY(!m_view->isVisible());
}

void ViewTest::progressCellLayout()
{
    const QRect cell(100, 10, 200, 24);
    const struct
    {
        int value;
        int maximum;
        int textWidth;
        int width;
        bool showBar;
        QRect bar;
        int filled;
    } cases[] = {
        {37, 100, 30, 200, true, QRect(134, 14, 162, 16), 162 * 37 / 100},
        {100, 100, 40, 200, true, QRect(144, 14, 152, 16), 152},
        {0, 100, 20, 200, true, QRect(124, 14, 172, 16), 0},
        {150, 100, 30, 200, true, QRect(134, 14, 162, 16), 162}, // never past the end
        {50, 100, 30, 49, true, QRect(134, 14, 11, 16), 5},      // 11 pixels: still a bar
        {50, 100, 30, 48, false, QRect(134, 14, 10, 16), 0},     // 10 pixels: text only
    };
    for (const auto& entry : cases)
    {
        const CProgressLayout layout =
            CProgressItem::Layout(QRect(cell.left(), cell.top(), entry.width, cell.height()), entry.textWidth,
                                  entry.value, entry.maximum);
        QCOMPARE(layout.textRect, QRect(102, 10, entry.width - 4, 24));
        QCOMPARE(layout.showBar, entry.showBar);
        QCOMPARE(layout.barRect, entry.bar);
        QCOMPARE(layout.filledRect.width(), entry.filled);
        if (entry.filled > 0)
            QCOMPARE(layout.filledRect.left(), entry.bar.left());
    }
}

void ViewTest::progressCellDrawsBarOnlyWhenWide()
{
    CProgressItem item;
    item.SetValue(37);
    QCOMPARE(item.DisplayText(), QStringLiteral("37%"));
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
    palette.setColor(QPalette::Mid, Qt::gray);

    for (int width : {300, 40})
    {
        QImage image(width, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        item.Paint(painter, image.rect(), palette);
        const CProgressLayout layout =
            CProgressItem::Layout(image.rect(), painter.fontMetrics().horizontalAdvance("37%"), 37, 100);
        painter.end();
        int bluish = 0;
        for (int x = 0; x < width; ++x)
        {
            const QColor colour = image.pixelColor(x, 12);
            if (colour.blue() > 150 && colour.red() < 120)
                ++bluish;
        }
        if (layout.showBar)
        {
            // The bar's outline covers the first column of the fill.
            QCOMPARE(bluish, layout.filledRect.width() - 1);
            QCOMPARE(layout.filledRect.width(), layout.barRect.width() * 37 / 100);
        }
        else
        {
            QCOMPARE(bluish, 0);
        }
    }
}

void ViewTest::progressCellShowsTranslatedDoneWhenFinished()
{
    const struct
    {
        const wchar_t* language;
        const char* done;
    } cases[] = {{L"English", "Done"}, {L"French", "Fait"}, {L"German", "Erledigt"}};
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        CProgressItem item;
        item.SetValue(12);
        item.SetFinished(true);
        QCOMPARE(item.DisplayText(), QString::fromLatin1(entry.done));
        QCOMPARE(item.Value(), 12);
    }
}

void ViewTest::linkCellOpensItsTargetOnClick()
{
    CProgressGridWidget grid;
    grid.resize(1200, 200);
    IGridRow& row = grid.AppendRow();
    grid.AppendRow();
    row.Link().SetText(L"/tmp/out/a.pdf");
    row.Link().SetLinkTarget(L"/tmp/out/a.pdf");
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    const QRect linkCell = grid.visualItemRect(grid.LinkItem(0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, linkCell.center());
    const QRect emptyLink = grid.visualItemRect(grid.LinkItem(1));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, emptyLink.center());
    QCOMPARE(m_dialogs.Texts("url"), QStringList{"file:///tmp/out/a.pdf"});
    QVERIFY(grid.LinkItem(0)->font().underline());
    QCOMPARE(grid.horizontalHeaderItem(3)->text(), QStringLiteral("Target file name"));
    QVERIFY(grid.columnWidth(3) >= grid.fontMetrics().horizontalAdvance("/tmp/out/a.pdf"));
}

void ViewTest::gridSourceColumnTakesTheRoomAndKeepsFileNames()
{
    const QString deepName = QStringLiteral("Quarterly statement for the year.pdf");
    const QString deep =
        WriteFile("a folder with a rather long name/and another level below it/" + deepName, kOnePage);
    const QString shallow = WriteFile("b.pdf", kNoObjects);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({shallow, deep}); // shown deep, shallow
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    WaitForCompletion();
    CProgressGridWidget* grid = m_view->ProgressGrid();
    const QFontMetrics metrics(grid->font());

    for (int width : {1600, 800})
    {
        m_view->resize(width, 600);
        QCoreApplication::processEvents();
        int columns = 0;
        for (int column = 0; column < grid->columnCount(); ++column)
            columns += grid->columnWidth(column);
        // The columns fill the grid: no empty filler at the right, no scroll bar.
        QCOMPARE(columns, grid->viewport()->width());
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        for (int row = 0; row < grid->rowCount(); ++row)
        {
            const QString status = grid->StatusItem(row)->text();
            QVERIFY(grid->columnWidth(CProgressGridWidget::kStatusColumn) >
                    metrics.horizontalAdvance(status));
            const QString path = grid->SourceItem(row)->text();
            const QString shown = grid->ShownSourceText(row);
            QVERIFY2(shown.endsWith(QFileInfo(path).fileName()), qPrintable(shown));
            const int contentWidth = metrics.horizontalAdvance(path) + 16; // the file icon
            if (width == 1600)
            {
                QVERIFY(grid->columnWidth(CProgressGridWidget::kSourceColumn) > contentWidth);
                QCOMPARE(shown, path);
            }
        }
    }
    // At 800 px the long path gives up folders, never its file name.
    const QString shown = grid->ShownSourceText(0);
    QVERIFY(shown != deep);
    QVERIFY2(shown.endsWith("/" + deepName), qPrintable(shown));
    QVERIFY(shown.contains(QChar(0x2026)));
}

void ViewTest::completionDialogOpensFolderAndStaysOpen()
{
    SetLanguage(L"German");
    CDlgCustomMessage dialog;
    dialog.SetLocation("/tmp/out/");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(
        dialog.findChild<QLabel*>("messageText")->text(),
        Tr(L"File repair process is completed. Repaired file(s) have been saved to the following location:"));
    QVERIFY(!dialog.findChild<QLabel*>("messageText")->text().startsWith("File repair"));
    auto* link = dialog.findChild<QLabel*>("locationLink");
    QCOMPARE(link->text(), QStringLiteral("/tmp/out/"));
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_dialogs.Texts("url"), QStringList{"file:///tmp/out/"});
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void ViewTest::aboutDialogLinksAndTexts()
{
    const struct
    {
        const wchar_t* language;
        QStringList links;
    } cases[] = {
        {L"English", {"Visit Home Page", "Contact Sales", "Contact Support"}},
        {L"German", {}},
        {L"French", {}},
    };
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        CAboutDlg dialog(m_settings);
        QCOMPARE(dialog.windowTitle(), Tr(L"About Sorvane PDF Repair..."));
        QStringList links;
        for (const char* name : {"homePageLink", "salesLink", "supportLink"})
            links.append(dialog.findChild<QLabel*>(name)->text());
        // Each link shows the translation of its own key.
        const QStringList expected =
            entry.links.isEmpty()
                ? QStringList{Tr(L"Visit Home Page"), Tr(L"Contact Sales"), Tr(L"Contact Support")}
                : entry.links;
        QCOMPARE(links, expected);
        if (entry.links.isEmpty())
            QVERIFY(!links.contains("Contact Sales"));
    }
    QVERIFY(QString(Tr(L"About Sorvane PDF Repair...")) != "About Sorvane PDF Repair...");

    SetLanguage(L"English");
    CAboutDlg dialog(m_settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel*>("nameLabel")->text(), QStringLiteral("Sorvane PDF Repair "));
    QVERIFY(dialog.findChild<QLabel*>("nameLabel")->font().bold());
    const QString version = dialog.findChild<QLabel*>("versionLines")->text();
    QVERIFY(version.startsWith("Version 25.01\n"));
    QVERIFY(version.contains("AGPL-3.0-or-later"));
    for (const char* name : {"homePageLink", "salesLink", "supportLink"})
        QTest::mouseClick(dialog.findChild<QLabel*>(name), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QLabel*>("versionLines"), Qt::RightButton);
    QTest::mouseClick(dialog.findChild<QLabel*>("nameLabel"), Qt::LeftButton);
    QCOMPARE(m_dialogs.Texts("url"),
             (QStringList{"https://www.sorvane.example/pdf-repair/", "mailto:sales@sorvane.example",
                          "mailto:support@sorvane.example", "https://www.sorvane.example/pdf-repair/"}));

    // A distributor's own addresses replace ours.
    CMemorySettingsStore own;
    own.SetString(kProductSection, kProductSiteValue, L"https://pdf.example.org/");
    own.SetString(kProductSection, kSupportMailValue, L"help@example.org");
    QCOMPARE(ProductHomePage(own), QUrl("https://pdf.example.org/pdf-repair/"));
    QCOMPARE(SupportMailLink(own), QUrl("mailto:help@example.org"));
}

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    ViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "view_test.moc"
