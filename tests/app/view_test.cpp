// The repair wizard driven as a user would: files added through a stand-in for the file dialog,
// message boxes answered by the dialog service's queue, real repair runs into a temporary folder.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "AboutDlg.h"
#include "DialogService.h"
#include "DlgCustomMessage.h"
#include "LinkCell.h"
#include "Looks.h"
#include "Mnemonics.h"
#include "PathElideDelegate.h"
#include "ProgressGridWidget.h"
#include "ProgressItem.h"
#include "RepairPipeline.h"
#include "RepairView.h"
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

// One row of the size table: a byte count and the exact text that CRepairView::SizeText must give
// for it.
struct CSizeCase
{
    // A 64-bit count, so the rows past 2 GiB fit; (1 << 31) + 513 would overflow a 32-bit int.
    qint64 bytes;
    // Plain ASCII, widened with QString::fromLatin1 before it is compared.
    const char* shown;
};

} // namespace

// Drives a real CRepairView. init builds a fresh view for each slot and cleanup tears it down. The
// dialog service is scripted: file, folder and question dialogs take their answers from queues
// filled beforehand, and each dialog shown is kept as a record whose texts the checks read back.
class ViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first slot; the queues and records are cleared per slot in init.
    void initTestCase();
    // Runs before every slot: a new temporary folder, English texts, reset settings and a new
    // visible view.
    void init();
    // Runs after every slot, even a failed one, so the next slot starts without the old view or
    // its files.
    void cleanup();

    // The slots from here to finishClosesTheWindow work through the whole view; the ones after it
    // test single cells, dialogs and helpers mostly on their own.
    void addFilesKeepsTheOrderTheyWereAddedIn();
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
    void severalFilesAtOnceUpdateTheirRowsIndependently();
    void gridFollowsTheRunningFileUntilTheUserScrolls();
    void completionNoticeWaitsForAnOpenDialog();
    void closingTheViewDuringARunStopsAndWaitsForIt();
    void backShowsTheListAndASecondRunNumbersFolders();
    void captionMarksButtonNamesBoldInEachLanguage();
    void topButtonsFollowTheLanguageAtEachResize();
    void menuCommandsAreEnabledOnlyOnTheListPage();
    void finishClosesTheWindow();

    // From here on most slots build a grid, an item or a dialog of their own, without m_view.
    void progressCellLayout();
    void progressCellDrawsBarOnlyWhenWide();
    void progressCellShowsTranslatedDoneWhenFinished();
    void linkCellOpensItsTargetOnClick();
    void linkWithoutHandlerShowsPathAndOffersFolder();
    void linkNamesWhatItOpensAndListsTheCandidates();
    void candidateMeasuresUseSingularAndPlural();
    void gridColumnsKeepTheirWidthsAsRowsFinish();
    void previewShowsForARowGivenOneOnly();
    void folderDialogOffersTheLastTarget();
    void gridSourceColumnTakesTheRoomAndKeepsFileNames();
    void completionDialogOpensFolderAndStaysOpen();
    void aboutDialogLinksAndTexts();
    void rowColoursReadOnEveryLook();

private:
    // Writes a fixture file under the test's temporary folder, creating its parent folders, and
    // returns its full path.
    QString WriteFile(const QString& name, const QByteArray& bytes);
    // Switches the language of every text looked up from now on.
    void SetLanguage(const wchar_t* language);
    // Blocks until the run has ended and its completion dialog has been recorded.
    void WaitForCompletion();
    // Looked up by object name on each call, so it keeps working after m_view is rebuilt; it is
    // null if the view has no child of that name.
    QTableWidget* FileList() const { return m_view->findChild<QTableWidget*>(QStringLiteral("fileList")); }
    // Same lookup by object name for the view's buttons; a wrong name gives a null pointer, and
    // the check that uses it crashes.
    QPushButton* Button(const char* name) const
    {
        return m_view->findChild<QPushButton*>(QLatin1String(name));
    }
    // The texts of one column of the file list, top row first.
    QStringList Column(int column) const;
    // A repair setup that runs only the built-in engine.
    CRepairSetup EngineOnly() const;

    // A reference to the process-wide dialog service, so its queues and records outlive each slot.
    // That is why init clears both.
    CDialogService& m_dialogs = CDialogService::Instance();
    // Settings held in memory and shared by all slots of this object; init resets the values that
    // slots change.
    CMemorySettingsStore m_settings;
    // A new temporary folder per slot; cleanup removes it after the view is gone.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Built in init from m_settings once those are reset; it is destroyed first in cleanup.
    std::unique_ptr<CRepairView> m_view;
};

void ViewTest::initTestCase()
{
    // Scripted mode is set once for the whole run: no real dialog waits for a user.
    m_dialogs.SetScripted(true);
}

void ViewTest::init()
{
    // The previous slot's folder was deleted in cleanup, so each slot writes into an empty folder.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Texts are rebuilt in English before the view exists, whatever language the last slot left
    // behind.
    SetLanguage(L"English");
    // No last target: folderDialogOffersTheLastTarget expects the first folder dialog to offer an
    // empty path.
    m_settings.SetString(kWorkspaceSection, kLastTargetValue, L"");
    // Drops answers a failed slot queued and never used, so they cannot answer this slot's
    // dialogs.
    m_dialogs.ClearQueues();
    // Clears the records, so Texts() returns only the dialogs of this slot.
    m_dialogs.ClearRecords();
    // Hands the run one file at a time. The slots that count engine calls or stop mid-run depend
    // on this order.
    m_settings.SetInt(kRunSection, kFilesAtOnceValue, 1); // one file after another unless a test says so
    // Built only after the settings above are set, and from them.
    m_view = std::make_unique<CRepairView>(m_settings);
    // Every slot starts with the engine-only setup; some slots replace the engine with a lambda of
    // their own.
    m_view->SetRepairSetup(EngineOnly());
    // A known size for the layout checks; some slots resize again.
    m_view->resize(1000, 640);
    m_view->show();
}

void ViewTest::cleanup()
{
    // The view goes first. As closingTheViewDuringARunStopsAndWaitsForIt shows, destroying it
    // stops a running repair and waits for it, so no run is still writing into the folder deleted
    // on the next line.
    m_view.reset();
    m_folder.reset();
    // Restores the English tables for the next slot and its new view.
    SetLanguage(L"English");
}

QString ViewTest::WriteFile(const QString& name, const QByteArray& bytes)
{
    // The name may hold subfolders, such as "in/good.pdf"; they are created on the next line.
    const QString path = m_folder->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open or a short write ends the whole test program, so no slot ever runs on a
    // missing or cut-off fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void ViewTest::SetLanguage(const wchar_t* language)
{
    // The language is a setting; the text tables are rebuilt from the settings, so later Tr and
    // TrFormat calls answer in it.
    m_settings.SetString(kLanguageSection, kLanguageValue, language);
    ProcessTextTable().BuildTextTables(m_settings);
}

QStringList ViewTest::Column(int column) const
{
    QStringList texts;
    // One text per row, in the table's visual order; an empty cell would be a null item.
    for (int row = 0; row < FileList()->rowCount(); ++row)
        texts.append(FileList()->item(row, column)->text());
    return texts;
}

CRepairSetup ViewTest::EngineOnly() const
{
    CRepairSetup setup;
    // Helpers are off, so the built-in engine is the only route a repair takes.
    setup.useHelpers = false;
    return setup;
}

void ViewTest::WaitForCompletion()
{
    // A "dialog" record is the completion notice. The run must also no longer be in progress, so
    // the grid holds its final state; the wait is capped at 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_dialogs.Texts(QStringLiteral("dialog")).size() >= 1 && !m_view->IsRunInProgress(), 20000);
}

void ViewTest::addFilesKeepsTheOrderTheyWereAddedIn()
{
    const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b"), c = WriteFile("c.pdf", "c");
    const QString d = WriteFile("d.pdf", "d"), e = WriteFile("e.pdf", "e"), f = WriteFile("f.pdf", "f");
    // Sends the view the enter event and then the drop, as a drag from a file manager would, so
    // drops and dialog selections both go through this one loop.
    const auto drop = [this](const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &enter);
        QDropEvent dropped(QPointF(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &dropped);
    };
    // Each step adds a selection, by the open-files dialog or by a drop, and gives the list
    // expected after it.
    const struct
    {
        QStringList selection;
        bool dropped;
        QStringList shown;
    } steps[] = {
        {{a, b}, false, {a, b}},
        {{c}, false, {a, b, c}},
        {{e, d}, true, {a, b, c, e, d}},
        {{b, f}, false, {a, b, c, e, d, f}}, // b is refused, f goes at the end
    };
    // The list grows step by step. Step 3 drops e before d and expects them in that order, so the
    // list keeps the order given, not the names' order.
    for (const auto& step : steps)
    {
        // Dropped steps open no dialog; that is why 3 of the 4 steps appear as openFiles records
        // below.
        if (step.dropped)
            drop(step.selection);
        else
        {
            // The queued selection answers the next open-files dialog, which AddFiles shows.
            m_dialogs.QueueOpenFiles(step.selection);
            m_view->AddFiles();
        }
        // After each step the whole path column is checked, so a wrong order shows at the step
        // that caused it.
        QCOMPARE(Column(0), step.shown);
    }
    // One dialog title for each of the three dialog steps, and none for the drop.
    QCOMPARE(m_dialogs.Texts("openFiles"), QStringList(3, QStringLiteral("Select files to repair")));
    // The only refusal is b in the last step; f, which comes after it, is still added.
    QCOMPARE(m_dialogs.Texts("message"), QStringList{b + " is already in the list."});
}

void ViewTest::addFilesShowsRoundedSizes()
{
    // Below 1024 bytes the count itself is shown; from there on whole KB, rounded half down. 1536
    // bytes is exactly 1.5 KB and shows 1 KB, while 1537 shows 2 KB. (1 << 31) + 513 bytes is
    // 2097152 KB plus 513/1024, so it rounds up to 2097153. No unit above KB is used.
    const CSizeCase cases[] = {
        // Below a kilobyte the bytes themselves: a small file never reads as empty.
        {0, "0 bytes"},
        {1, "1 byte"},
        {400, "400 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1 KB"},
        {1537, "2 KB"},
        {52 * 1024, "52 KB"},
        {(qint64(1) << 31) + 513, "2097153 KB"},
        {qint64(3) << 30, "3145728 KB"},
    };
    // SizeText is static, so the table is checked without any file.
    for (const CSizeCase& entry : cases)
        QCOMPARE(CRepairView::SizeText(entry.bytes), QString::fromLatin1(entry.shown));

    // Through the list: real files, a sparse one past 2 GiB, and one that cannot be opened.
    const QString small = WriteFile("small.pdf", QByteArray(1537, 'x'));
    // Written empty and grown on the next lines, so the test needs no 3 GiB of data.
    const QString large = WriteFile("large.pdf", "");
    {
        QFile file(large);
        // 3 GiB plus 600 bytes is 3145728 KB plus 600/1024, which rounds to 3145729 KB.
        QVERIFY(file.resize((qint64(3) << 30) + 600));
    }
    // Never written: the list still takes it and shows "0 bytes".
    const QString missing = m_folder->filePath("missing.pdf");
    // AddPaths takes the paths straight in, without any dialog.
    m_view->AddPaths({small, large, missing});
    // The missing file is listed like the others, in the order given.
    QCOMPARE(Column(0), (QStringList{small, large, missing}));
    QCOMPARE(Column(1), (QStringList{"2 KB", "3145729 KB", "0 bytes"}));
}

void ViewTest::addFilesKeepsOnlyNamesWithPdfAndFixesSeparators()
{
    const QString folder = m_folder->path();
    // The names test the filter: a .txt file and a name without ".pdf" are dropped.
    // "report.pdf.bak" and "UPPER.PDF" stay, so ".pdf" may appear anywhere in the name and in any
    // case. The repeated slashes test the separator cleanup.
    m_view->AddPaths({folder + "/scan.txt", folder + "/report.pdf.bak", folder + "/UPPER.PDF",
                      folder + "//sub///doubled.pdf", folder + "/pdf-without-dot"});
    // "//sub///" comes out as "/sub/", and the kept names stay in their given order.
    QCOMPARE(Column(0),
             (QStringList{folder + "/report.pdf.bak", folder + "/UPPER.PDF", folder + "/sub/doubled.pdf"}));
    // Names the filter drops give no message at all.
    QVERIFY(m_dialogs.Texts("message").isEmpty());
}

// Each language gets the same duplicate test, with the message suffix expected in that language.
void ViewTest::addFilesRefusesDuplicatesWithTranslatedMessage()
{
    const struct
    {
        const wchar_t* language;
        const char* suffix;
    } cases[] = {
        {L"English", " is already in the list."},
        {L"French", " figure d\u00e9j\u00e0 dans la liste."},
        {L"German", " ist bereits in der Liste."},
    };
    // The fixture files are rewritten for each language; the list is cleared below.
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b");
        // Empties the table directly, without RemoveAllFiles and its question.
        FileList()->setRowCount(0);
        m_dialogs.ClearRecords();
        m_view->AddPaths({a});
        // a is refused twice: once because it is already listed, once as the repeat within this
        // same call; b between them is added.
        m_view->AddPaths({a, b, a});
        QCOMPARE(Column(0), (QStringList{a, b}));
        const QString expected = a + QString::fromUtf8(entry.suffix);
        // Two messages, one per refusal, each beginning with the full path.
        QCOMPARE(m_dialogs.Texts("message"), (QStringList{expected, expected}));
    }
}

void ViewTest::addFilesWarnsOnceAboutNetworkPaths()
{
    // English and French, because the French text is checked to differ.
    for (const wchar_t* language : {L"English", L"French"})
    {
        SetLanguage(language);
        FileList()->setRowCount(0);
        m_dialogs.ClearRecords();
        // Network paths are not checked on disk: both are added, each with a size of zero.
        m_view->AddPaths({"//server/share/one.pdf", "//server/share/two.pdf"});
        QCOMPARE(Column(0), (QStringList{"//server/share/one.pdf", "//server/share/two.pdf"}));
        // Bytes are "octets" in French, and 0 takes the singular there.
        const QString zero = language == std::wstring(L"French") ? "0 octet" : "0 bytes";
        QCOMPARE(Column(1), (QStringList{zero, zero}));
        const QString warning =
            Tr(L"You are selecting the file from network. It's advisable to copy the file to "
               L"local computer for better saving results.");
        // One warning for two network paths in one call.
        QCOMPARE(m_dialogs.Texts("message"), QStringList{warning});
        // Proves that the French warning really came from the French table and not from the
        // English key.
        QCOMPARE(warning.startsWith("You are selecting"), language == std::wstring(L"English"));
    }
    m_dialogs.ClearRecords();
    FileList()->setRowCount(0);
    // A local file after the list is cleared raises no network warning.
    m_view->AddPaths({WriteFile("local.pdf", "x")});
    QVERIFY(m_dialogs.Texts("message").isEmpty());
}

void ViewTest::droppedFilesFollowTheSameRules()
{
    const QString a = WriteFile("a.pdf", "a");
    const QString text = WriteFile("notes.txt", "n");
    // Returns whether the view accepted the drag on entering, as a file manager would see it.
    auto drop = [&](const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &enter);
        QDropEvent dropped(QPointF(50, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view.get(), &dropped);
        // Only the enter event's acceptance is returned; what the drop added is read from the
        // list.
        return enter.isAccepted();
    };
    // A mix is accepted as a whole: the local PDF is added, while the text file and the web
    // address are left out without a message.
    QVERIFY(drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(text), QUrl("https://example.org/x.pdf")}));
    QCOMPARE(Column(0), QStringList{a});
    // A second drop of the same file is refused like a second add, with the same message.
    drop({QUrl::fromLocalFile(a)});
    QCOMPARE(m_dialogs.Texts("message"), QStringList{a + " is already in the list."});
}

void ViewTest::removeSelectedAndRemoveAll()
{
    // Both commands on an empty list show the same message and ask nothing.
    m_view->RemoveSelectedFiles();
    m_view->RemoveAllFiles();
    // Both say the same of an empty list.
    QCOMPARE(m_dialogs.Texts("message"), QStringList(2, "No file to remove."));

    // Three rows, so that removing rows 0 and 2 leaves b in the middle.
    const QString a = WriteFile("a.pdf", "a"), b = WriteFile("b.pdf", "b"), c = WriteFile("c.pdf", "c");
    m_view->AddPaths({a, b, c});
    m_dialogs.ClearRecords();
    // Rows exist but none is selected: a different message, and nothing is removed.
    m_view->RemoveSelectedFiles();
    QCOMPARE(m_dialogs.Texts("message"), QStringList{"Please select the files to remove from the list."});
    QCOMPARE(FileList()->rowCount(), 3);

    // Rows 0 and 2 are selected, with row 1 between them left out.
    FileList()->selectRow(0);
    FileList()->selectionModel()->select(FileList()->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Removes both selected rows at once and leaves b.
    m_view->RemoveSelectedFiles();
    QCOMPARE(Column(0), QStringList{b});

    m_dialogs.ClearRecords();
    // Remove All asks first; answered No, the list stays.
    m_dialogs.QueueAnswer(false);
    m_view->RemoveAllFiles();
    QCOMPARE(Column(0), QStringList{b});
    // Answered Yes, every row goes.
    m_dialogs.QueueAnswer(true);
    m_view->RemoveAllFiles();
    QCOMPARE(FileList()->rowCount(), 0);
    // The same question for both tries, the refused one and the accepted one.
    QCOMPARE(m_dialogs.Texts("question"),
             QStringList(2, "Remove all files from the list? The files themselves stay where they are."));
}

void ViewTest::repairRefusesAnEmptyList()
{
    // Each button's tooltip says what it does, beyond its name.
    for (const char* name : {"repairButton", "backButton", "stopButton", "finishButton", "addButton",
                             "removeButton", "removeAllButton"})
        QVERIFY(!Button(name)->toolTip().isEmpty() &&
                Button(name)->toolTip() != WithoutMnemonic(Button(name)->text()));

    // A click on Repair with an empty list shows a message and no folder dialog, and the list page
    // stays.
    QTest::mouseClick(Button("repairButton"), Qt::LeftButton);
    QCOMPARE(m_dialogs.Texts("message"), QStringList{"No files added to repair."});
    QVERIFY(m_dialogs.Texts("folder").isEmpty());
    QCOMPARE(m_view->Page(), 0);
}

void ViewTest::repairStaysOnListWhenFolderDialogIsCancelled()
{
    // One readable file, so the only reason to stay on the list is the folder dialog.
    m_view->AddPaths({WriteFile("a.pdf", kOnePage)});
    // No folder is queued, so each folder dialog returns without a choice; a second try asks again
    // rather than keeping some earlier state.
    m_view->StartRepair();
    m_view->StartRepair();
    QCOMPARE(m_dialogs.Texts("folder"),
             QStringList(2, "Please select the location to save the repaired files."));
    // Page 0 is the file list; the progress page would be 1.
    QCOMPARE(m_view->Page(), 0);
    QVERIFY(!m_view->IsRunStarted());
    // The list page's Repair button is still shown.
    QVERIFY(Button("repairButton")->isVisible());
}

void ViewTest::runRepairsThreeFilesIntoTheTargetFolder()
{
    // Three outcomes in one run: a clean file, a file with broken offsets and a file with no
    // objects at all.
    const QString good = WriteFile("in/good.pdf", kOnePage);
    const QString junk = WriteFile("in/junk.pdf", kJunkAfterHeader);
    const QString empty = WriteFile("in/empty.pdf", kNoObjects);
    // A folder name outside ASCII must survive every conversion on its way to the engine.
    const QString target = m_folder->filePath(QStringLiteral("Büro"));
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({good, junk, empty});
    // Answers the folder dialog that the Repair click opens.
    m_dialogs.QueueFolder(target);
    QTest::mouseClick(Button("repairButton"), Qt::LeftButton);
    // The progress page shows at once, before the run ends.
    QCOMPARE(m_view->Page(), 1);
    // The chosen folder is kept with a trailing slash.
    QCOMPARE(m_view->TargetFolder(), target + "/");
    // Blocks until the run is over, then checks its final state.
    WaitForCompletion();

    CProgressGridWidget* grid = m_view->ProgressGrid();
    // One grid row per listed file, in list order.
    QCOMPARE(grid->rowCount(), 3);
    const CRgb green = kDoneColour, red = kFailedColour;
    // Each output lands in a folder named after its source file: target/good.pdf/good.pdf. A file
    // without a result has no link and is shown in red.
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
    // Source, status, progress and link are checked for each row.
    for (int i = 0; i < 3; ++i)
    {
        QCOMPARE(grid->SourceItem(i)->text(), rows[i].source);
        QCOMPARE(grid->StatusItem(i)->text(), rows[i].status);
        QCOMPARE(grid->SourceItem(i)->TextColour(), rows[i].colour);
        QCOMPARE(grid->StatusItem(i)->TextColour(), rows[i].colour);
        // Every row ends finished, including the one that failed.
        QVERIFY(grid->ProgressItemAt(i)->IsFinished());
        // The progress cell shows "Done" for a repaired file and "Not repaired" for the failed
        // one.
        QCOMPARE(grid->ProgressItemAt(i)->DisplayText(),
                 rows[i].link.isEmpty() ? QStringLiteral("Not repaired") : QStringLiteral("Done"));
        // The link says what it opens; the file's path is its target.
        QCOMPARE(grid->LinkItem(i)->text(),
                 rows[i].link.isEmpty() ? QString() : QStringLiteral("Rebuilt by Sorvane"));
        // The target is the full output path, even when the cell shows a label.
        QCOMPARE(grid->LinkItem(i)->LinkTarget(), rows[i].link);
        // Blue marks a link that opens something; red marks a row without one.
        QCOMPARE(grid->LinkItem(i)->foreground().color(),
                 rows[i].link.isEmpty() ? QColor(200, 0, 0) : QColor(0, 0, 255));
        // The failed row has no output file to check.
        if (rows[i].link.isEmpty())
            continue;
        // The link opens the repaired file, a PDF that an independent reader accepts.
        const QString output = rows[i].link;
        QFile file(output);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(output));
        const QByteArray bytes = file.readAll();
        // Only the header and the end marker are read here; the full structural check follows when
        // the tool exists.
        QVERIFY(bytes.startsWith("%PDF-1."));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        // The tool is optional: without it on PATH this part of the check is skipped.
        if (!QStandardPaths::findExecutable("qpdf").isEmpty())
        {
            QProcess qpdf;
            qpdf.setProcessChannelMode(QProcess::MergedChannels);
            qpdf.start("qpdf", {"--check", output});
            QVERIFY(qpdf.waitForFinished(20000));
            // On failure the tool's merged output becomes the failure message.
            QVERIFY2(qpdf.exitCode() == 0, qpdf.readAll().constData());
        }
    }
    // Nothing was recovered from it; its folder holds only the report that says so.
    QCOMPARE(QDir(target + "/empty.pdf").entryList(QDir::Files), QStringList{"repair-report.json"});
    // Exactly one completion notice for the whole run.
    QCOMPARE(m_dialogs.Texts("dialog"), QStringList{"completionDialog"});
    // The progress page offers Back and Finish once the run is over; Stop is hidden.
    QVERIFY(Button("backButton")->isVisible());
    QVERIFY(Button("finishButton")->isVisible());
    QVERIFY(!Button("stopButton")->isVisible());
    QVERIFY(!m_view->IsRunInProgress());
    // The hint box says the run has completed.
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
    m_view->AddPaths({first, second, third});

    // While the second file is repaired the user clicks Stop and confirms. The run works on a thread of
    // its own: the engine stand-in waits there, the window answers meanwhile, and the stop reaches the
    // engine through the run's stop token.
    std::atomic<int> engineCalls = 0;
    std::atomic<bool> stopSeenByEngine = false;
    CRepairSetup setup = EngineOnly();
    // Only the second call waits: it waits for the stop request, for at most 10 seconds, and
    // records whether the stop arrived. Every call then runs the real engine with the same token.
    setup.engine = [&](const std::filesystem::path& source, const std::filesystem::path& output,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message,
                       std::stop_token stop)
    {
        // Counts every file that reaches the engine; the third may only arrive if stopping failed.
        if (++engineCalls == 2)
        {
            QElapsedTimer waited;
            waited.start();
            while (!stop.stop_requested() && waited.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            stopSeenByEngine = stop.stop_requested();
        }
        // The real engine also gets the token, so the second file ends early once a stop is
        // requested.
        return RunRebuilder(source, output, status, progress, message, stop);
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    // Waits until the second file is inside the engine.
    QTRY_COMPARE_WITH_TIMEOUT(engineCalls.load(), 2, 10000);

    // The window answers while the engine works.
    QVERIFY(m_view->IsRunInProgress());
    // Sent synchronously; the view fills in m_runInProgress before sendEvent returns.
    CQueryRunInProgressEvent during;
    QCoreApplication::sendEvent(m_view.get(), &during);
    QVERIFY(during.m_runInProgress);
    // Adding files is disabled while a run is in progress.
    QVERIFY(!m_view->IsCommandEnabled(ViewCommand::kMenuAddFiles));
    // Answered No the run goes on; answered Yes it stops.
    m_dialogs.QueueAnswer(false);
    Button("stopButton")->click();
    QVERIFY(!m_view->IsStopRequested());
    QVERIFY(Button("stopButton")->isVisible());
    // Yes: the stop request goes to the run and the waiting engine call ends.
    m_dialogs.QueueAnswer(true);
    Button("stopButton")->click();
    WaitForCompletion();

    // The engine saw the stop through its token.
    QVERIFY(stopSeenByEngine);
    // Still two calls: the third file never reached the engine.
    QCOMPARE(engineCalls.load(), 2);
    CProgressGridWidget* grid = m_view->ProgressGrid();
    // The first file finished before the stop and keeps its result.
    QCOMPARE(grid->StatusItem(0)->text(), QStringLiteral("Done"));
    // The stopped file is finished and no longer shows as pending.
    QVERIFY(grid->ProgressItemAt(1)->IsFinished());
    QVERIFY(!grid->StatusItem(1)->text().startsWith(QStringLiteral("Pending")));
    // The file never started says so, in its status and its progress column.
    QCOMPARE(grid->StatusItem(2)->text(), QStringLiteral("Not started"));
    QCOMPARE(grid->StatusItem(2)->TextColour(), kPendingColour);
    QCOMPARE(grid->SourceItem(2)->TextColour(), kPendingColour);
    QCOMPARE(grid->ProgressItemAt(2)->DisplayText(), QStringLiteral("Not started"));
    // Two questions, one per Stop click.
    QCOMPARE(m_dialogs.Texts("question"),
             QStringList(2, "Are you sure you want to stop the repair process?"));
    // With the run over, Stop is hidden and the completion notice has been shown once.
    QVERIFY(!Button("stopButton")->isVisible());
    QCOMPARE(m_dialogs.Texts("dialog"), QStringList{"completionDialog"});
    // The hint follows the state: stopped, not "please wait" nor "completed".
    QVERIFY(
        m_view->findChild<QTextEdit*>("captionBox")->toPlainText().startsWith("The repair run was stopped."));
    // The summary counts the file that was never started, so it reads "3 of 3".
    QCOMPARE(m_view->findChild<QLabel*>("runSummary")->text(), QStringLiteral("3 of 3 files finished"));
    // No output was written for the file that never started.
    QVERIFY(!QFileInfo::exists(target + "/third.pdf"));
    // The same query after the run reports no run in progress.
    CQueryRunInProgressEvent query;
    QCoreApplication::sendEvent(m_view.get(), &query);
    QVERIFY(!query.m_runInProgress);
}

// A long run: the grid shows each file as it starts, until the user scrolls it; the summary counts the
// files and gives the time left.
void ViewTest::gridFollowsTheRunningFileUntilTheUserScrolls()
{
    QStringList files;
    // Thirty files named f00 to f29, so their names sort in list order.
    for (int i = 0; i < 30; ++i)
        files.append(WriteFile(QStringLiteral("f%1.pdf").arg(i, 2, 10, QLatin1Char('0')), kOnePage));
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    // A lower window, so fewer than thirty rows fit and the grid must scroll.
    m_view->resize(1000, 420);
    m_view->AddPaths(files);
    // calls counts engine entries; the two flags each release one held call.
    std::atomic<int> calls = 0;
    std::atomic<bool> firstRelease = false, secondRelease = false;
    CRepairSetup setup = EngineOnly();
    setup.engine = [&](const std::filesystem::path& source, const std::filesystem::path& output,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message,
                       std::stop_token stop)
    {
        // Call numbers start at 1, so call 20 repairs f19, in grid row 19.
        const int call = ++calls;
        // Call 20 waits on firstRelease and call 26 on secondRelease; the other calls pick
        // secondRelease but never wait on it.
        std::atomic<bool>& release = call == 20 ? firstRelease : secondRelease;
        // A stop request also releases the wait, so a failed check cannot leave the run hanging.
        if (call == 20 || call == 26)
            while (!release && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Once released, each call does a real repair.
        return RunRebuilder(source, output, status, progress, message, stop);
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    CProgressGridWidget* grid = m_view->ProgressGrid();
    // Counts a row as shown when its first cell overlaps the viewport, even in part.
    const auto rowShown = [grid](int row)
    { return grid->viewport()->rect().intersects(grid->visualItemRect(grid->item(row, 0))); };

    // The run now holds at f19, with 19 files finished.
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 20, 20000);
    // The grid has scrolled down to the running row, so row 0 is out of view.
    QTRY_VERIFY(rowShown(19));
    QVERIFY(!rowShown(0));
    const QLabel* summary = m_view->findChild<QLabel*>("runSummary");
    // While the run goes on the summary gives the finished count, an em dash and an estimate of
    // the time left; the run is held at call 20, so it reads 19 of 30.
    QTRY_VERIFY2(summary->text().startsWith("19 of 30 files finished \u2014 about ") &&
                     summary->text().endsWith(" left"),
                 qPrintable(summary->text()));

    // The user scrolls back to the top: the grid stays there while the run goes on.
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    // Lets the run go on to call 26, where it holds again.
    firstRelease = true;
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 26, 20000);
    // Handles any scroll the run's updates queued, before the rows are checked.
    QCoreApplication::processEvents();
    // The grid stays at the top where the user put it, though the running row 25 is out of view.
    QVERIFY(rowShown(0));
    QVERIFY(!rowShown(25));
    // Releases the last held call so the run can end.
    secondRelease = true;
    WaitForCompletion();
    // Once the run is over the summary drops the time estimate.
    QCOMPARE(m_view->findChild<QLabel*>("runSummary")->text(), QStringLiteral("30 of 30 files finished"));
}

// A run that ends while another window is up (Stop's question, a message) shows its notice once that
// window has closed, never on top of it.
void ViewTest::completionNoticeWaitsForAnOpenDialog()
{
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({WriteFile("only.pdf", kOnePage)});
    // Holds the only file inside the engine until the modal dialog below is up.
    std::atomic<bool> release = false;
    CRepairSetup setup = EngineOnly();
    setup.engine = [&](const std::filesystem::path& source, const std::filesystem::path& output,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message,
                       std::stop_token stop)
    {
        // The stop token also ends the wait, so the run can still be stopped.
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return RunRebuilder(source, output, status, progress, message, stop);
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    // The run has started and the engine is holding.
    QTRY_VERIFY(m_view->IsRunInProgress());

    // A modal child of the view stands in the way of the notice.
    QDialog other(m_view.get());
    other.setModal(true);
    other.show();
    // Continues only once this dialog is the active modal one.
    QTRY_COMPARE(QApplication::activeModalWidget(), &other);
    // The run may end now, with the dialog still open.
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->IsRunInProgress(), 20000);
    // Long enough for several retries of the notice, none of which may show it.
    QTest::qWait(200); // several of the notice's retries
    // The run is over but no notice has appeared.
    QVERIFY(m_dialogs.Texts("dialog").isEmpty());
    other.close();
    // Closing the dialog lets the notice appear, exactly once.
    QTRY_COMPARE(m_dialogs.Texts("dialog"), QStringList{"completionDialog"});
}

// Two files at once: both engines run together, each row shows its own file, and the setting is kept.
void ViewTest::severalFilesAtOnceUpdateTheirRowsIndependently()
{
    const QString first = WriteFile("first.pdf", kOnePage);
    const QString second = WriteFile("second.pdf", kOnePage);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({first, second});
    // The spin box for files at once shows on the list page.
    auto* box = m_view->findChild<QSpinBox*>(QStringLiteral("filesAtOnceBox"));
    QVERIFY(box != nullptr && box->isVisible());
    // Each change is written to the settings at once, as the next line checks.
    box->setValue(2);
    QCOMPARE(m_settings.GetInt(kRunSection, kFilesAtOnceValue, 0), 2);

    // Counts the engine calls that have entered; both calls share it.
    std::atomic<int> running = 0;
    std::atomic<bool> together = false;
    CRepairSetup setup = EngineOnly();
    setup.engine = [&](const std::filesystem::path& source, const std::filesystem::path& output,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message,
                       std::stop_token stop)
    {
        // Each call waits until two calls are inside, for at most 10 seconds. If the run took one
        // file at a time the first call would time out alone and together would stay false.
        ++running;
        QElapsedTimer waited;
        waited.start();
        while (running < 2 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Set when any call saw both inside; it is never cleared.
        together = together || running == 2;
        return RunRebuilder(source, output, status, progress, message, stop);
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    WaitForCompletion();

    // Both engines ran at the same time.
    QVERIFY(together);
    CProgressGridWidget* grid = m_view->ProgressGrid();
    QCOMPARE(grid->StatusItem(0)->text(), QStringLiteral("Done"));
    QCOMPARE(grid->StatusItem(1)->text(), QStringLiteral("Done"));
    // Each file still gets its own output folder.
    QVERIFY(QFileInfo::exists(target + "/first.pdf/first.pdf"));
    QVERIFY(QFileInfo::exists(target + "/second.pdf/second.pdf"));
}

// The window going away in the middle of a run stops the run and waits for it; the run's last events,
// queued for a view that is gone, are dropped.
void ViewTest::closingTheViewDuringARunStopsAndWaitsForIt()
{
    const QString file = WriteFile("long.pdf", kOnePage);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({file});
    std::atomic<bool> engineStarted = false;
    std::atomic<bool> stopSeen = false;
    CRepairSetup setup = EngineOnly();
    // An engine that ignores its paths, waits only for the stop and reports failure.
    setup.engine = [&](const std::filesystem::path&, const std::filesystem::path&, IStatusCell*,
                       IProgressCell*, std::wstring&, std::stop_token stop)
    {
        engineStarted = true;
        QElapsedTimer waited;
        waited.start();
        while (!stop.stop_requested() && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopSeen = stop.stop_requested();
        return false;
    };
    m_view->SetRepairSetup(setup);
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    // The engine is running and waiting for the stop.
    QTRY_VERIFY_WITH_TIMEOUT(engineStarted.load(), 10000);

    // Destroying the view during the run: it requests the stop and waits for the run's thread
    // before returning.
    m_view.reset();

    // Checked straight after the reset, with no wait: the engine had already seen the stop when
    // the view was gone.
    QVERIFY(stopSeen);
    // The run's queued events for the view are handled here.
    QCoreApplication::processEvents(); // the queued events of the gone view are dropped, not run
    // None of them showed a completion notice for the view that is gone.
    QVERIFY(m_dialogs.Texts(QStringLiteral("dialog")).isEmpty());
}

void ViewTest::backShowsTheListAndASecondRunNumbersFolders()
{
    const QString a = WriteFile("in/a.pdf", kOnePage), b = WriteFile("in/b.pdf", kOnePage);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    // Two files, so each run names two output folders.
    m_view->AddPaths({a, b});
    // The second run finds "a.pdf" in the target already and numbers its folder "(1)a.pdf".
    for (const char* expectedFolder : {"a.pdf", "(1)a.pdf"})
    {
        m_dialogs.ClearRecords();
        m_dialogs.QueueFolder(target);
        m_view->StartRepair();
        WaitForCompletion();
        // Each run starts the grid afresh: two rows, not four.
        QCOMPARE(m_view->ProgressGrid()->rowCount(), 2);
        QCOMPARE(m_view->ProgressGrid()->LinkItem(0)->LinkTarget(), target + "/" + expectedFolder + "/a.pdf");
        // Back returns to the list with the same files, ready for another run.
        QTest::mouseClick(Button("backButton"), Qt::LeftButton);
        QCOMPARE(m_view->Page(), 0);
        QVERIFY(!m_view->IsRunStarted());
        QCOMPARE(Column(0), (QStringList{a, b}));
        QVERIFY(FileList()->isVisible());
        QVERIFY(!m_view->ProgressGrid()->isVisible());
    }
    // b's folder was numbered the same way in the second run.
    QVERIFY(QFileInfo(target + "/(1)b.pdf/b.pdf").isFile());
}

void ViewTest::captionMarksButtonNamesBoldInEachLanguage()
{
    const struct
    {
        // The three fields: the language, the caption state passed to SetCaption, and the texts
        // expected in bold.
        const wchar_t* language;
        int state;
        // States 1, 3 and 4 mark button names; states 2 and 5 mark nothing. The bold names follow
        // the language of the caption.
        QStringList bold;
    } cases[] = {
        {L"English", 1, {"Add Files", "Repair"}},
        {L"French", 1, {"Ajouter des fichiers", "R\u00e9parer"}},
        {L"German", 1, {"Dateien hinzuf\u00fcgen", "Reparieren"}},
        {L"English", 2, {}},
        {L"German", 2, {}},
        {L"English", 3, {"Back", "Finish"}},
        {L"French", 3, {"Retour", "Terminer"}},
        {L"German", 3, {"Zur\u00fcck", "Fertigstellen"}},
        {L"English", 4, {"Back", "Finish"}},
        {L"German", 4, {"Zur\u00fcck", "Fertigstellen"}},
        {L"French", 5, {}},
    };
    for (const auto& entry : cases)
    {
        // The language is set before SetCaption, so the caption is built in that language.
        SetLanguage(entry.language);
        m_view->SetCaption(entry.state);
        const QString text = m_view->findChild<QTextEdit*>("captionBox")->toPlainText();
        QStringList bold;
        // Each range runs from first to just before last, so its length is last - first.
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
        // The expected rectangles of the three top buttons for that language, all in the row at y
        // 82 and 30 pixels high.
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
    // A 6-pixel font fits every text, so each width is the one set for the language rather than
    // one forced by the text.
    setTopFont(6);
    // Grows by one for each case, so every case is a real change of size.
    int width = 900;
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        m_view->Retranslate();
        // The same size as before would bring no resize event, so the buttons would not be placed
        // again.
        m_view->resize(++width, 600);
        QCOMPARE(Button("addButton")->geometry(), entry.add);
        QCOMPARE(Button("removeButton")->geometry(), entry.remove);
        QCOMPARE(Button("removeAllButton")->geometry(), entry.removeAll);
        // The Add button's text follows the language, apart from its mnemonic mark.
        QCOMPARE(WithoutMnemonic(Button("addButton")->text()), Tr(L"Add Files"));
    }
    SetLanguage(L"English");
    m_view->Retranslate();
    // A large font widens the buttons instead of cutting their texts; they stay in a row.
    setTopFont(24);
    m_view->resize(++width, 600);
    int right = 0;
    for (const char* name : {"addButton", "removeButton", "removeAllButton"})
    {
        const QRect place = Button(name)->geometry();
        // Wider than its text plus 16 pixels, so the text is not cut.
        QVERIFY(place.width() > Button(name)->fontMetrics().horizontalAdvance(Button(name)->text()) + 16);
        // Each button starts right of the previous one: they do not overlap.
        QVERIFY(place.left() > right);
        // Still in the same row at y 82.
        QCOMPARE(place.top(), 82);
        right = place.right();
    }
    // Repair is anchored to the bottom right. The width ends at 905, so Repair sits at x 795, y
    // 555, 90 by 30; Back is 100 pixels to its left.
    QCOMPARE(Button("repairButton")->geometry(), QRect(width - 110, 600 - 45, 90, 30));
    QCOMPARE(Button("backButton")->geometry(), QRect(width - 210, 600 - 45, 90, 30));
    // The list fills the middle: 20 pixels at each side, from y 115 down to 82 pixels above the
    // bottom.
    QCOMPARE(FileList()->geometry(), QRect(20, 115, width - 40, 600 - 197));
    // The hint box spans from x 75 to 260 pixels short of the right edge.
    QCOMPARE(m_view->findChild<QTextEdit*>("captionBox")->geometry(), QRect(75, 600 - 60, width - 335, 55));
}

void ViewTest::menuCommandsAreEnabledOnlyOnTheListPage()
{
    using namespace ViewCommand;
    // On the list page the menu's Add, Remove and Repair commands are enabled and Back is not.
    for (int id : {kMenuAddFiles, kMenuRemoveFiles, kMenuRepair})
        QVERIFY(m_view->IsCommandEnabled(id));
    QVERIFY(!m_view->IsCommandEnabled(kBack));
    // An unknown command id is not handled.
    QVERIFY(!m_view->HandleCommand(12345));

    m_view->AddPaths({WriteFile("a.pdf", kOnePage)});
    m_dialogs.QueueFolder(m_folder->path());
    // The menu's Repair starts a run like the button, using the queued folder.
    QVERIFY(m_view->HandleCommand(kMenuRepair));
    WaitForCompletion();
    // On the progress page the list commands switch off and Back and Finish switch on.
    for (int id : {kMenuAddFiles, kMenuRemoveFiles, kMenuRepair})
        QVERIFY(!m_view->IsCommandEnabled(id));
    QVERIFY(m_view->IsCommandEnabled(kBack));
    QVERIFY(m_view->IsCommandEnabled(kFinish));

    // Add and Repair do nothing while the progress page shows.
    m_dialogs.ClearRecords();
    m_view->HandleCommand(kMenuAddFiles);
    m_view->HandleCommand(kRepair);
    // Neither command opened a dialog of any kind.
    QVERIFY(m_dialogs.m_records.isEmpty());
    // The Back command returns to the list, where Add is enabled again.
    QVERIFY(m_view->HandleCommand(kBack));
    QVERIFY(m_view->IsCommandEnabled(kMenuAddFiles));

    // Print, quick print and print preview print the view's picture.
    m_dialogs.ClearRecords();
    // All three print commands are enabled, and each is handled on the list page.
    for (int id : {kPrint, kQuickPrint, kPrintPreview})
        QVERIFY(m_view->IsCommandEnabled(id) && m_view->HandleCommand(id));
    // One print record for each of the three commands.
    QCOMPARE(m_dialogs.Texts("print").size(), 3);
}

void ViewTest::finishClosesTheWindow()
{
    QVERIFY(m_view->isVisible());
    // Finish closes the window; the QTRY below also lets the close happen later.
    m_view->Finish();
    QTRY_VERIFY(!m_view->isVisible());
}

void ViewTest::progressCellLayout()
{
    // A cell 200 pixels wide at x 100, y 10, 24 pixels high; each case may narrow it.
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
        // Layout is static: the geometry is tested without painting.
        const CProgressLayout layout =
            CProgressItem::Layout(QRect(cell.left(), cell.top(), entry.width, cell.height()), entry.textWidth,
                                  entry.value, entry.maximum);
        QCOMPARE(layout.textRect, QRect(102, 10, entry.width - 4, 24));
        QCOMPARE(layout.showBar, entry.showBar);
        QCOMPARE(layout.barRect, entry.bar);
        QCOMPARE(layout.filledRect.width(), entry.filled);
        // A fill starts where the bar starts.
        if (entry.filled > 0)
            QCOMPARE(layout.filledRect.left(), entry.bar.left());
    }
}

void ViewTest::progressCellDrawsBarOnlyWhenWide()
{
    CProgressItem item;
    // A value with no maximum set shows as a percentage, so the maximum defaults to 100.
    item.SetValue(37);
    QCOMPARE(item.DisplayText(), QStringLiteral("37%"));
    // Highlight is the fill colour; the other colours keep the bluish count below free of false
    // hits.
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
    palette.setColor(QPalette::Mid, Qt::gray);

    // 300 pixels leaves room for a bar; 40 minus the text minus 8 pixels of margin leaves none.
    for (int width : {300, 40})
    {
        QImage image(width, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        item.Paint(painter, image.rect(), palette);
        // The layout with this painter's font metrics, so the counts below match the pixels drawn.
        const CProgressLayout layout =
            CProgressItem::Layout(image.rect(), painter.fontMetrics().horizontalAdvance("37%"), 37, 100);
        painter.end();
        // Counts bluish pixels along row 12, the middle of the 24-pixel image.
        int bluish = 0;
        for (int x = 0; x < width; ++x)
        {
            const QColor colour = image.pixelColor(x, 12);
            // Only the fill colour (0, 0, 200) passes; white, grey and black do not.
            if (colour.blue() > 150 && colour.red() < 120)
                ++bluish;
        }
        if (layout.showBar)
        {
            // The bar's outline covers the first column of the fill.
            QCOMPARE(bluish, layout.filledRect.width() - 1);
            // 37 per cent of the bar, rounded down.
            QCOMPARE(layout.filledRect.width(), layout.barRect.width() * 37 / 100);
        }
        else
        {
            // A narrow cell draws no fill at all, only the text.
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
        // Once finished, the cell shows the translated word for done.
        item.SetFinished(true);
        QCOMPARE(item.DisplayText(), QString::fromLatin1(entry.done));
        // The value stays at 12 after finishing.
        QCOMPARE(item.Value(), 12);
    }
}

void ViewTest::linkCellOpensItsTargetOnClick()
{
    CProgressGridWidget grid;
    grid.resize(1200, 200);
    // Row 0 gets a link; row 1 has an empty link cell.
    IGridRow& row = grid.AppendRow();
    grid.AppendRow();
    row.Link().SetText(L"/tmp/out/a.pdf");
    row.Link().SetLinkTarget("/tmp/out/a.pdf");
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    const QRect linkCell = grid.visualItemRect(grid.LinkItem(0));
    // A click in the middle of the link cell opens its target.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, linkCell.center());
    const QRect emptyLink = grid.visualItemRect(grid.LinkItem(1));
    // A click on the empty link cell opens nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, emptyLink.center());
    // The local path is turned into a file URL; the empty cell added none.
    QCOMPARE(m_dialogs.Texts("url"), QStringList{"file:///tmp/out/a.pdf"});
    QVERIFY(m_dialogs.Texts("choice").isEmpty()); // the desktop took it
    // A link cell with a target is underlined.
    QVERIFY(grid.LinkItem(0)->font().underline());
    // Column 3 is headed for the target's file name.
    QCOMPARE(grid.horizontalHeaderItem(3)->text(), QStringLiteral("Target file name"));
}

// With no program set up for PDFs (a desktop without one) the click says so, with the whole path,
// and offers the folder instead or the path to copy.
void ViewTest::linkWithoutHandlerShowsPathAndOffersFolder()
{
    const QString output = WriteFile("out/report.pdf/report.pdf", kOnePage);
    const QString folder = QFileInfo(output).absolutePath();
    CProgressGridWidget grid;
    grid.resize(1000, 200);
    IGridRow& row = grid.AppendRow();
    row.Link().SetText(L"report.pdf");
    // The path is given in the bytes the file system uses for the name.
    row.Link().SetLinkTarget(std::filesystem::path(QFile::encodeName(output).toStdString()));
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QPoint link = grid.visualItemRect(grid.LinkItem(0)).center();
    // The message starts the same way for the file and for the folder, with the full path on a
    // second line.
    const QString noProgram = "No program on this computer is set up to open\n";
    // File messages offer three buttons, with their indices 0, 1 and 2.
    const QStringList fileButtons{"Open folder", "Copy path", "Close"};

    const struct
    {
        const char* what;
        // The queued answers of the desktop, in order: the first for the file, the second for its
        // folder.
        QList<bool> opens;  // what the desktop answers, link by link
        // The index of the button clicked in each message box, in order.
        QList<int> choices; // what the user clicks in each message
        QStringList urls;
        QStringList messages;
        QString clipboard;
    } cases[] = {
        {"closed", {false}, {2}, {QUrl::fromLocalFile(output).toString()}, {noProgram + output}, ""},
        {"copied", {false}, {1}, {QUrl::fromLocalFile(output).toString()}, {noProgram + output}, output},
        {"folder opens",
         {false, true},
         {0},
         {QUrl::fromLocalFile(output).toString(), QUrl::fromLocalFile(folder).toString()},
         {noProgram + output},
         ""},
        // No program for folders either: the second message offers only the copy.
        {"folder does not open either",
         {false, false},
         {0, 0},
         {QUrl::fromLocalFile(output).toString(), QUrl::fromLocalFile(folder).toString()},
         {noProgram + output, noProgram + folder},
         folder},
    };
    for (const auto& entry : cases)
    {
        m_dialogs.ClearRecords();
        m_dialogs.ClearQueues();
        // Cleared for each case, so an earlier case's copy cannot satisfy this one.
        QGuiApplication::clipboard()->clear();
        for (bool opens : entry.opens)
            m_dialogs.QueueUrlResult(opens);
        for (int choice : entry.choices)
            m_dialogs.QueueChoice(choice);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, link);
        QCOMPARE(m_dialogs.Texts("url"), entry.urls);
        QCOMPARE(m_dialogs.Texts("choice"), entry.messages);
        QList<QStringList> buttons;
        // Collects the buttons offered by each choice record, in order.
        for (const CDialogService::Record& record : m_dialogs.m_records)
            if (record.kind == "choice")
                buttons.append(record.details);
        // value(0) gives an empty list if no message came, so a missing message fails here instead
        // of crashing.
        QCOMPARE(buttons.value(0), fileButtons);
        if (buttons.size() > 1)
            QCOMPARE(buttons.value(1), (QStringList{"Copy path", "Close"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), entry.clipboard);
    }

    // The same message in French, path and all.
    SetLanguage(L"French");
    m_dialogs.ClearRecords();
    // The one queued answer makes the file fail to open again.
    m_dialogs.QueueUrlResult(false);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, link);
    QCOMPARE(m_dialogs.Texts("choice"),
             QStringList{"Aucun programme de cet ordinateur n'est configur\u00e9 pour ouvrir\n" + output});
    // The last record is the French message's button list.
    QCOMPARE(m_dialogs.m_records.back().details,
             (QStringList{"Ouvrir le dossier", "Copier le chemin", "Fermer"}));
}

namespace
{

// The result of a file whose repaired copy was recommended over the engine's output and an image rebuild.
FileResult ThreeCandidates(const QString& folder)
{
    FileResult result;
    const std::filesystem::path out = folder.toStdString();
    // In each candidate the readable pages equal the clean pages, and the pages examined equal all
    // pages.
    const auto candidate = [&out](CandidateRoute route, const char* name, int clean, int pages, int chars)
    {
        Candidate c;
        c.route = route;
        c.file = out / name;
        c.inspection = InspectionState::Measured;
        c.measures.cleanPages = clean;
        c.measures.readablePages = clean;
        c.measures.examinedPages = pages;
        c.measures.pages = pages;
        c.measures.textChars = chars;
        return c;
    };
    // Engine: 0 of 1 page readable and 1 character; Repaired: 1 of 2 pages and 0 characters;
    // Image: 2 of 2 pages and 2 characters. These cover the singular and the plural in the texts
    // built from them.
    result.candidates = {candidate(CandidateRoute::Engine, "a.pdf", 0, 1, 1),
                         candidate(CandidateRoute::Repaired, "a_Rep1.pdf", 1, 2, 0),
                         candidate(CandidateRoute::Image, "a_image_Rep.pdf", 2, 2, 2)};
    // Index 1 is the repaired copy, the recommended one.
    result.recommended = 1;
    result.measured = true;
    result.verdict = FileVerdict::Repaired;
    return result;
}

} // namespace

void ViewTest::linkNamesWhatItOpensAndListsTheCandidates()
{
    CProgressGridWidget grid;
    grid.resize(800, 200);
    const QString folder = m_folder->filePath("out/a.pdf");
    const struct
    {
        CandidateRoute route;
        const char* name;
        const char* label;
    } routes[] = {{CandidateRoute::Engine, "a.pdf", "Rebuilt by Sorvane"},
                  {CandidateRoute::Repaired, "a_Rep1.pdf", "Repaired copy"},
                  {CandidateRoute::Image2, "a_image2_Rep.pdf", "Page pictures"}};
    // Each row changes the route of the recommended candidate, so its link label follows that
    // route.
    for (const auto& entry : routes)
    {
        IGridRow& row = grid.AppendRow();
        const QString target = folder + "/" + entry.name;
        row.Link().SetText(QFileInfo(target).fileName().toStdWString());
        row.Link().SetLinkTarget(target.toStdWString());
        // A fresh result for each row, so no route change carries over to the next row.
        FileResult result = ThreeCandidates(folder);
        result.candidates[1].route = entry.route;
        // The recommended file is the one the link opens.
        result.candidates[1].file = target.toStdString();
        // Shows the result in the row just appended.
        grid.ShowResult(grid.rowCount() - 1, result);
    }
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (int i = 0; i < grid.rowCount(); ++i)
    {
        const CLinkCell* link = grid.LinkItem(i);
        // The label names how the file was made, not the file's name.
        QCOMPARE(link->text(), QString::fromLatin1(routes[i].label));
        // Its tooltip names the file, then lists what the other cells list.
        QVERIFY2(link->toolTip().contains("<b>" + QString::fromLatin1(routes[i].name) + "</b>"),
                 qPrintable(link->toolTip()));
        // The tooltip also lists the engine's candidate with its counts.
        QVERIFY(link->toolTip().contains("a.pdf: 0 of 1 page readable, 1 character of text"));
        // The status tooltip marks the recommended candidate.
        QVERIFY(grid.StatusItem(i)->toolTip().contains("(recommended)"));
        // At 800 pixels the label is whole.
        QVERIFY(grid.columnWidth(CProgressGridWidget::kLinkColumn) >
                grid.fontMetrics().horizontalAdvance(link->text()));
    }
    // A partly repaired row: its count has no key of its own, and still follows the language.
    FileResult partial = ThreeCandidates(folder);
    partial.verdict = FileVerdict::Partial;
    grid.AppendRow();
    grid.ShowResult(grid.rowCount() - 1, partial);
    QCOMPARE(grid.StatusItem(grid.rowCount() - 1)->text(), QStringLiteral("1 of 2 pages readable"));

    // A language switch changes the labels with the rest.
    SetLanguage(L"German");
    grid.Retranslate();
    QCOMPARE(grid.LinkItem(1)->text(), QStringLiteral("Reparierte Kopie"));
    QVERIFY(grid.StatusItem(1)->toolTip().contains("(empfohlen)"));
    QCOMPARE(grid.StatusItem(grid.rowCount() - 1)->text(), QStringLiteral("1 von 2 Seiten lesbar"));
}

void ViewTest::candidateMeasuresUseSingularAndPlural()
{
    const struct
    {
        const wchar_t* language;
        QStringList lines;
    } cases[] = {
        {L"English",
         {"a.pdf: 0 of 1 page readable, 1 character of text",
          "a_Rep1.pdf: 1 of 2 pages readable, 0 characters of text",
          "a_image_Rep.pdf: 2 of 2 pages readable, 2 characters of text"}},
        {L"French",
         {"a.pdf: 0 sur 1 page lisible, 1 caract\u00e8re de texte",
          "a_Rep1.pdf: 1 sur 2 pages lisibles, 0 caract\u00e8re de texte",
          "a_image_Rep.pdf: 2 sur 2 pages lisibles, 2 caract\u00e8res de texte"}},
        {L"German",
         {"a.pdf: 0 von 1 Seite lesbar, 1 Textzeichen", "a_Rep1.pdf: 1 von 2 Seiten lesbar, 0 Textzeichen",
          "a_image_Rep.pdf: 2 von 2 Seiten lesbar, 2 Textzeichen"}},
    };
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        CProgressGridWidget grid;
        // The link target is set to the recommended file's path.
        grid.AppendRow().Link().SetLinkTarget(m_folder->filePath("out/a_Rep1.pdf").toStdWString());
        grid.ShowResult(0, ThreeCandidates(m_folder->filePath("out")));
        QString tip = grid.StatusItem(0)->toolTip();
        // Strips the wrapping tags, so only the lines joined by <br> stay.
        tip.remove(QRegularExpression("</?(qt|div)[^>]*>"));
        QStringList lines = tip.split("<br>");
        // One line per candidate.
        QCOMPARE(lines.size(), 3);
        // Drops the last word of the recommended line, the mark added to it.
        lines[1] = lines[1].section(' ', 0, -2); // without "(recommended)"
        for (QString& line : lines)
            line.replace("&amp;", "&");
        // English uses the plural for 0 ("0 characters"), French the singular ("0 caractère"), and
        // German needs no change for 1 character.
        QCOMPARE(lines, entry.lines);
    }
}

// The widths depend on the language only: rows that finish, fail or get long texts move nothing.
void ViewTest::gridColumnsKeepTheirWidthsAsRowsFinish()
{
    CProgressGridWidget grid;
    grid.resize(900, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (int i = 0; i < 3; ++i)
    {
        IGridRow& row = grid.AppendRow();
        row.Source().SetText(m_folder->filePath(QStringLiteral("in/file %1.pdf").arg(i)).toStdWString());
        // The same short status in every row before the widths are measured.
        row.Status().SetText(L"Pending\u2026");
    }
    // Lets the grid settle its layout before the widths are taken.
    QCoreApplication::processEvents();
    QList<int> before;
    for (int column = 0; column < grid.columnCount(); ++column)
        before.append(grid.columnWidth(column));
    // A short text, a long status, a long link text and a 200-character path: none of them may
    // change a width.
    grid.Row(0)->Status().SetText(L"Done");
    grid.Row(1)->Status().SetText(L"No readable pages could be recovered");
    grid.Row(1)->Link().SetText(L"a very long file name that would widen a column of its contents.pdf");
    grid.Row(2)->Source().SetText(
        m_folder->filePath("in/" + QString(200, QLatin1Char('x')) + ".pdf").toStdWString());
    // Several rounds, so any resize queued by a change has time to happen.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    QList<int> after;
    for (int column = 0; column < grid.columnCount(); ++column)
        after.append(grid.columnWidth(column));
    QCOMPARE(after, before);
}

void ViewTest::previewShowsForARowGivenOneOnly()
{
    // A page picture as the inspector draws it, in the run's workspace.
    const QString workspace = m_folder->filePath("work");
    QVERIFY(QDir().mkpath(workspace));
    const QString png = workspace + "/thumbnail.png";
    // A plain page picture with a known size, 120 by 160.
    QImage page(120, 160, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 240));
    QVERIFY(page.save(png));

    // One file that is repaired and one that fails; only the first gets a preview below.
    const QString good = WriteFile("in/good.pdf", kOnePage), lost = WriteFile("in/lost.pdf", kNoObjects);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->resize(1100, 640);
    m_view->AddPaths({good, lost});
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    WaitForCompletion();
    CProgressGridWidget* grid = m_view->ProgressGrid();
    // The path is given in the bytes the file system uses for the name.
    grid->Row(0)->SetPreview(std::filesystem::path(QFile::encodeName(png).toStdString()));
    // An empty path: the row has no preview.
    grid->Row(1)->SetPreview({});
    // The run's workspace goes when the run ends; the row keeps its own copy.
    QVERIFY(QDir(workspace).removeRecursively());

    const QString tip = grid->StatusItem(0)->toolTip();
    // The status tooltip embeds the picture as an HTML image with a src attribute.
    const qsizetype src = tip.indexOf("<img src=\"");
    QVERIFY2(src >= 0, qPrintable(tip));
    // 10 is the length of the text `<img src="`; the address runs from there to the next quotation
    // mark.
    const QString file = QUrl(tip.mid(src + 10, tip.indexOf('"', src + 10) - src - 10)).toLocalFile();
    // The picture still loads after the workspace is gone, so it is read from the row's own copy.
    QCOMPARE(QImage(file).size(), QSize(120, 160));
    // The link tooltip shows the picture too.
    QVERIFY(grid->LinkItem(0)->toolTip().contains("<img"));
    // A row without a preview has no image in its tooltip, and a null Preview().
    QVERIFY(!grid->StatusItem(1)->toolTip().contains("<img"));
    QVERIFY(!grid->Preview(0).isNull());
    QVERIFY(grid->Preview(1).isNull());

    // Beside the grid while its row is selected, if the window has room for both.
    auto* panel = m_view->findChild<QLabel*>("previewPanel");
    // Hidden until a row with a preview is selected.
    QVERIFY(!panel->isVisible());
    grid->selectRow(0);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pixmap().size(), QSize(120, 160));
    // The panel sits beside the grid, not over it.
    QVERIFY(!grid->geometry().intersects(panel->geometry()));
    // Selecting the row without a preview hides the panel again.
    grid->selectRow(1);
    QVERIFY(!panel->isVisible());
    grid->selectRow(0);
    // At 800 pixels there is no room for both: the panel hides and the grid takes the full width
    // less 40 pixels.
    m_view->resize(800, 600);
    QVERIFY(!panel->isVisible());
    QCOMPARE(grid->width(), 800 - 40);
    // Made wide again, the panel returns for the row still selected.
    m_view->resize(1100, 640);
    QVERIFY(panel->isVisible());
    // Back to the list page hides the panel.
    QVERIFY(m_view->HandleCommand(ViewCommand::kBack));
    QVERIFY(!panel->isVisible());
}

void ViewTest::folderDialogOffersTheLastTarget()
{
    const QString a = WriteFile("a.pdf", kOnePage);
    const QString first = m_folder->filePath("first"), second = m_folder->filePath("second");
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    // The first run offers no folder, since init emptied the last target.
    m_view->AddPaths({a});
    m_dialogs.QueueFolder(first);
    m_view->StartRepair();
    WaitForCompletion();
    m_view->GoBack();
    // An empty answer is a cancel: the first folder stays the last target.
    m_dialogs.QueueFolder(QString()); // cancelled: the choice stays
    m_view->StartRepair();
    m_dialogs.QueueFolder(second);
    m_view->StartRepair();
    WaitForCompletion();
    QStringList offered;
    for (const CDialogService::Record& record : m_dialogs.m_records)
        if (record.kind == "folder")
            offered.append(record.details.value(0));
    // First an empty offer, then the first folder, offered twice because the cancel kept it.
    QCOMPARE(offered, (QStringList{"", first, first}));
    // The last target is stored in the settings as the second folder.
    QCOMPARE(QString::fromStdWString(m_settings.GetString(L"Workspace", L"LastTarget", L"")), second);
}

void ViewTest::gridSourceColumnTakesTheRoomAndKeepsFileNames()
{
    // A long file name two long folders deep, so the elision has to drop whole folders.
    const QString deepName = QStringLiteral("Quarterly statement for the year.pdf");
    const QString deep =
        WriteFile("a folder with a rather long name/and another level below it/" + deepName, kOnePage);
    // A failing second file, so its status text differs from the first one's.
    const QString shallow = WriteFile("b.pdf", kNoObjects);
    const QString target = m_folder->filePath("out");
    QVERIFY(QDir().mkpath(target));
    m_view->AddPaths({deep, shallow});
    m_dialogs.QueueFolder(target);
    m_view->StartRepair();
    WaitForCompletion();
    CProgressGridWidget* grid = m_view->ProgressGrid();
    const QFontMetrics metrics(grid->font());

    // At 1600 pixels the paths fit whole; at 800 the deep one must be cut.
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
            // The status column is wide enough for each row's status at both widths.
            QVERIFY(grid->columnWidth(CProgressGridWidget::kStatusColumn) >
                    metrics.horizontalAdvance(status));
            const QString path = grid->SourceItem(row)->text();
            // The source cell shows an elided form of the stored path.
            const QString shown = grid->ShownSourceText(row);
            // Whatever is cut, the file name stays at the end.
            QVERIFY2(shown.endsWith(QFileInfo(path).fileName()), qPrintable(shown));
            // 16 pixels for the file icon beside the text.
            const int contentWidth = metrics.horizontalAdvance(path) + 16; // the file icon
            if (width == 1600)
            {
                // At 1600 pixels the column is wider than the path and the path shows whole.
                QVERIFY(grid->columnWidth(CProgressGridWidget::kSourceColumn) > contentWidth);
                QCOMPARE(shown, path);
            }
        }
    }
    // At 800 px the long path gives up whole folders from its left, never its file name.
    const QString shown = grid->ShownSourceText(0);
    // At 800 pixels the deep path is cut: an ellipsis, a slash, then the folders that fit and the
    // file name.
    QVERIFY(shown != deep);
    QVERIFY2(shown.endsWith("/" + deepName), qPrintable(shown));
    QVERIFY2(shown.startsWith(QString(QChar(0x2026)) + "/"), qPrintable(shown));
    // Without the ellipsis, what shows is the end of the real path.
    QVERIFY(deep.endsWith(shown.mid(1)));

    // Every row the same way: the folders that go are whole ones, the name stays, and a name too long
    // on its own keeps its ends.
    const QFontMetrics font(grid->font());
    const QString longName = QString(60, QLatin1Char('n')) + ".pdf";
    const struct
    {
        QString path;
        int width;
        QString expected;
    } paths[] = {
        {"/home/ann/in/a.pdf", 1000, "/home/ann/in/a.pdf"},
        {"/home/ann/in/a.pdf", font.horizontalAdvance(QChar(0x2026) + QString("/in/a.pdf")),
         QChar(0x2026) + QString("/in/a.pdf")},
        {"/tmp/gui-view/in/doc_gs10.pdf",
         font.horizontalAdvance(QChar(0x2026) + QString("/in/doc_gs10.pdf")) + 2,
         QChar(0x2026) + QString("/in/doc_gs10.pdf")},
        {"/a/b/" + longName, font.horizontalAdvance(longName) / 2,
         font.elidedText(longName, Qt::ElideMiddle, font.horizontalAdvance(longName) / 2)},
    };
    for (const auto& entry : paths)
        QCOMPARE(ElidePath(entry.path, font, entry.width), entry.expected);
}

namespace
{
// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b)
{
    // The luminance weights the linearised red, green and blue channels.
    const auto luminance = [](const QColor& c)
    {
        const auto channel = [](int value)
        {
            // Channels at or below 0.03928 scale linearly; the brighter ones follow the power
            // curve.
            const double v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour is always in the numerator, so the order of the arguments does not
    // matter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

// Every state's text colour reads at 4.5:1 or more on the grid's background in every look.
void ViewTest::rowColoursReadOnEveryLook()
{
    // The text colours of the grid's rows in each state, and of a done link.
    const CRgb colours[] = {kPendingColour,  kRepairingColour, kDoneColour,
                            kDoneLinkColour, kFailedColour,    kPartialColour};
    // Every look id from the first to the last, both included.
    for (int look = kFirstLookId; look <= kLastLookId; ++look)
    {
        // The look's base colour is the grid's background.
        const QColor base = LookFor(look).palette.color(QPalette::Base);
        for (const CRgb& colour : colours)
        {
            const double ratio = ContrastRatio(QColor(colour.r, colour.g, colour.b), base);
            // A failure names the look, the colour and the ratio it reached.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("look %1: %2,%3,%4 at %5:1")
                                                  .arg(look)
                                                  .arg(colour.r)
                                                  .arg(colour.g)
                                                  .arg(colour.b)
                                                  .arg(ratio)));
        }
    }
}

void ViewTest::completionDialogOpensFolderAndStaysOpen()
{
    // German, so the English text cannot pass the check below.
    SetLanguage(L"German");
    CDlgCustomMessage dialog;
    dialog.SetLocation("/tmp/out/");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel*>("messageText")->text(),
             Tr(L"File repair process is completed. The repaired files have been saved to the following "
                L"location:"));
    // The text checked above is the translation, not the English key.
    QVERIFY(!dialog.findChild<QLabel*>("messageText")->text().startsWith("File repair"));
    auto* link = dialog.findChild<QLabel*>("locationLink");
    QCOMPARE(link->text(), QStringLiteral("/tmp/out/"));
    // The location is shown in blue, like the grid's links.
    QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // A click opens the folder's file URL, and the dialog stays open.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_dialogs.Texts("url"), QStringList{"file:///tmp/out/"});
    QVERIFY(dialog.isVisible());
    // From the keyboard the link is a stop of its own, opened with Enter; without a file manager the
    // user is told the path, as the grid's links do.
    QVERIFY(link->focusPolicy() & Qt::TabFocus);
    // The desktop fails the next open, so the user gets the path in a message.
    m_dialogs.QueueUrlResult(false);
    // Enter on the focused link opens it like a click.
    QTest::keyClick(link, Qt::Key_Return);
    QCOMPARE(m_dialogs.Texts("url"), (QStringList{"file:///tmp/out/", "file:///tmp/out/"}));
    QCOMPARE(m_dialogs.Texts("choice").size(), 1);
    QVERIFY(m_dialogs.Texts("choice").front().contains("/tmp/out"));
    // OK closes the dialog and accepts it.
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void ViewTest::aboutDialogLinksAndTexts()
{
    const struct
    {
        const wchar_t* language;
        QString title;
        QStringList links;
        QString notice; // a part of the licence sentence
        QString helpPage;
    } cases[] = {
        {L"English",
         "About Sorvane PDF Repair",
         {"Open the help page", "Read the licence"},
         "Free software under the GNU Affero General Public License",
         "help-en.html"},
        {L"French",
         "\u00c0 propos de Sorvane PDF Repair",
         {"Ouvrir la page d'aide", "Lire la licence"},
         "Logiciel libre sous la licence publique g\u00e9n\u00e9rale GNU Affero",
         "help-fr.html"},
        {L"German",
         "\u00dcber Sorvane PDF Repair",
         {"Hilfeseite \u00f6ffnen", "Lizenz lesen"},
         "Freie Software unter der GNU Affero General Public License",
         "help-de.html"},
    };
    ApplyLookToApplication(LookFor(216)); // the black one: light text
    // Each language gets a new dialog, built after the texts change.
    for (const auto& entry : cases)
    {
        SetLanguage(entry.language);
        m_dialogs.ClearRecords();
        CAboutDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), entry.title);
        QStringList links;
        for (const char* name : {"helpLink", "licenceLink"})
        {
            auto* link = dialog.findChild<QLabel*>(name);
            links.append(link->text());
            // Each link click records one URL, so the list below has one URL per link.
            QTest::mouseClick(link, Qt::LeftButton);
        }
        QCOMPARE(links, entry.links);
        // The name label ends in a space.
        QCOMPARE(dialog.findChild<QLabel*>("nameLabel")->text(), QStringLiteral("Sorvane PDF Repair "));
        const QString version = dialog.findChild<QLabel*>("versionLines")->text();
        QVERIFY(version.startsWith("Version 25.01\n"));
        // The licence notice comes in the dialog's language.
        QVERIFY2(version.contains(entry.notice), qPrintable(version));
        // Dark text on the white page whatever the look.
        QCOMPARE(dialog.findChild<QLabel*>("versionLines")->palette().color(QPalette::WindowText),
                 QColor(Qt::black));
        // Both links lead to pages that ship with the program.
        const QStringList urls = m_dialogs.Texts("url");
        QCOMPARE(urls.size(), 2);
        // The help page is the one written in the dialog's language.
        QCOMPARE(QFileInfo(QUrl(urls[0]).toLocalFile()).fileName(), entry.helpPage);
        QCOMPARE(QFileInfo(QUrl(urls[1]).toLocalFile()).fileName(), QStringLiteral("LICENSE.txt"));
        for (const QString& url : urls)
            QVERIFY2(QFileInfo(QUrl(url).toLocalFile()).isFile(), qPrintable(url));
    }
    // Puts the default look back for the slots that follow.
    ApplyLookToApplication(LookFor(kDefaultLookId));
}

int main(int argc, char** argv)
{
    // Set before the application object exists, so any dialog that does open is a Qt widget rather
    // than a platform one.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // A single application object serves every slot of the run.
    QApplication application(argc, argv);
    ViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "view_test.moc"
