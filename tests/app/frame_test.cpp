// The main window and start-up, driven for real on the offscreen platform: menus and their ids in three
// languages, shortcuts, looks, the language switch, close handling, help links, settings, and the
// single-instance guard across processes.
#include "DialogService.h"
#include "Looks.h"
#include "MainFrame.h"
#include "Mnemonics.h"
#include "ProductLinks.h"
#include "ProgressGridWidget.h"
#include "QtSettingsStore.h"
#include "RepairApp.h"
#include "RepairView.h"
#include "SingleInstance.h"
#include "TextTable.h"
#include "Translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{

// A readable one-page file.
const char kOnePagePdf[] =
    "%PDF-1.4\n"
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\nendobj\n"
    "4 0 obj\n<< /Length 34 >>\nstream\nBT /F1 12 Tf 20 100 Td (Hi) Tj ET\nendstream\nendobj\n"
    "xref\n0 5\n0000000000 65535 f \n"
    "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";

// A marker put in place of a command id in IdsOf's list. Every id the tests expect is positive, so
// the negative markers cannot be mistaken for one.
constexpr int kSeparator = -1;
// The marker for an item that opens a submenu. The submenu's own ids are checked through its own
// menu name, not folded into its parent's list.
constexpr int kSubmenu = -2;

// The command ids of a menu, top to bottom, with markers for separators and submenus.
QList<int> IdsOf(const QMenu* menu)
{
    // An action without a "commandId" property gives an invalid QVariant, and toInt turns that
    // into 0. Such an item shows up as 0 rather than being dropped, so the list still keeps one
    // entry per visible row.
    QList<int> ids;
    for (const QAction* action : menu->actions())
        ids.append(action->isSeparator() ? kSeparator
                   : action->menu()      ? kSubmenu
                                         : action->property("commandId").toInt());
    return ids;
}

// Item texts without their Alt-key marks, so comparisons do not depend on which letter the
// mnemonic code picked. A submenu's item reads as the submenu's title. Separators are skipped, so
// the list is shorter than IdsOf's list for the same menu.
QStringList TextsOf(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(WithoutMnemonic(action->text()));
    return texts;
}

// Records the title, buttons and labels of the next modal window, then closes it (No, or OK, or
// rejected). Gives up after five seconds.
class CModalAnswer : public QObject
{
public:
    // The timer is only connected here. Nothing is polled until Arm starts it, so an answer object
    // can be set up before the window under test exists.
    CModalAnswer()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &CModalAnswer::Poll);
    }

    // Must be called before the call that opens the modal window. That call blocks in the window's
    // own event loop, and Poll runs as a timer inside that loop. Clearing the fields first keeps a
    // second Arm from mixing its answer with the last one.
    void Arm()
    {
        title.clear();
        buttons.clear();
        labels.clear();
        m_waited.start();
        m_timer.start();
    }

    // The modal window's title, empty if no modal window appeared within five seconds.
    QString title;
    QStringList buttons; // without mnemonics, sorted
    // Visible, non-empty label texts with '&' removed, in the order findChildren returns them
    // (unsorted).
    QStringList labels;

private:
    // Runs every 10 ms while armed. It answers only the first modal window it sees, then stops. If
    // none appears within 5000 ms the timer stops and all fields stay empty, so the caller's
    // comparisons fail instead of waiting forever.
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
        {
            if (m_waited.elapsed() > 5000)
                m_timer.stop();
            return;
        }
        // Stopping before any click means a window opened in response to this answer is left alone
        // rather than answered too.
        m_timer.stop();
        title = modal->windowTitle();
        // findChildren also returns hidden buttons and buttons without text. Only visible,
        // labelled ones count. Every '&' is stripped, so "&&" collapses to nothing rather than to
        // one '&'.
        for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                buttons.append(button->text().remove(QLatin1Char('&')));
        // Sorting makes the check independent of the order the platform lays buttons out in. This
        // is why German expects {"Ja", "Nein"} but English expects {"No", "Yes"}.
        buttons.sort();
        for (const QLabel* label : modal->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                labels.append(label->text().remove(QLatin1Char('&')));
        // A question box is answered with No, so AskYesNo returns false. A box with no No button
        // gets OK instead.
        if (auto* box = qobject_cast<QMessageBox*>(modal))
        {
            QAbstractButton* no = box->button(QMessageBox::No);
            (no ? no : box->button(QMessageBox::Ok))->click();
        }
        // The isVisible check skips a message box the click above already closed. Any other
        // dialog, such as the file dialog, is rejected as if cancelled.
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    }

    // Fires every 10 ms between Arm and the first modal window found.
    QTimer m_timer;
    // Measures the five-second limit from the last Arm.
    QElapsedTimer m_waited;
};

// Texts that read the same in English, French and German: names, and words spelt alike.
const QStringList kSameInEveryLanguage = {
    "Sorvane PDF Repair",
    "Sorvane PDF Repair ",
    "OK",
    "NUM",
    "English",
    "Fran\u00e7ais",
    "Deutsch",
    "Windows 2000",
    "Office XP",
    "Windows XP",
    "Office 2003",
    "Visual Studio.NET 2005",
    "Office 2007",
    "Windows &2000",
    "Office &XP",
    "&Windows XP",
    "Office 200&3",
    "Visual Studio.NET 200&5",
    "Office 200&7",
    "Licence", // French spells it the English way
};

// Every text a person can see or point at in the window: titles, menus and their prompts, labels,
// buttons, tooltips, table headers and cells, the caption. Keyed by where it is; paths are left out,
// since they read the same in every language.
QMap<QString, QString> AllVisibleTexts(const CMainFrame& frame)
{
    // Unlike WindowTexts, this collects only what is visible in the frame right now, and leaves
    // out every text starting with '/'. Absolute paths on this platform start that way and read
    // the same in every language.
    QMap<QString, QString> texts;
    const auto add = [&texts](const QString& where, const QString& text)
    {
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('/')))
            texts.insert(where, text);
    };
    // The window title is kept under the fixed key "title".
    add(QStringLiteral("title"), frame.windowTitle());
    for (const QMenu* menu : frame.findChildren<QMenu*>())
        add(menu->objectName() + QStringLiteral("/title"), menu->title());
    for (const QAction* action : frame.findChildren<QAction*>())
    {
        if (action->objectName().isEmpty())
            continue; // a menu's own action: its title is above
        const QString name = action->objectName();
        add(name + QStringLiteral("/text"), action->text());
        add(name + QStringLiteral("/statusTip"), action->statusTip());
        // Qt makes an action's tooltip from its text when it has none of its own.
        if (action->toolTip() != QString(action->text()).remove(QLatin1Char('&')))
            add(name + QStringLiteral("/toolTip"), action->toolTip());
    }
    // isVisibleTo(&frame) leaves out widgets hidden inside the frame, for example a page of the
    // view that is not shown. Widgets without an object name are skipped because they would have
    // no stable key.
    for (const QWidget* widget : frame.findChildren<QWidget*>())
    {
        if (!widget->isVisibleTo(&frame) || widget->objectName().isEmpty())
            continue;
        const QString name = widget->objectName();
        add(name + QStringLiteral("/toolTip"), widget->toolTip());
        // The casts exclude one another, so each widget adds at most one "/text" entry beside its
        // tooltip.
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            add(name + QStringLiteral("/text"), label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            add(name + QStringLiteral("/text"), button->text());
        if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
            add(name + QStringLiteral("/text"), edit->toPlainText());
        if (const auto* table = qobject_cast<const QTableWidget*>(widget))
        {
            // Header texts are keyed by column number, so a language whose table has a column more
            // or fewer changes the key set and fails the key comparison.
            for (int column = 0; column < table->columnCount(); ++column)
                add(name + QStringLiteral("/column%1").arg(column),
                    table->horizontalHeaderItem(column)->text());
            for (int row = 0; row < table->rowCount(); ++row)
                for (int column = 0; column < table->columnCount(); ++column)
                    if (const QTableWidgetItem* item = table->item(row, column))
                    {
                        // Cells are keyed "name/row,column". For example, the second column of the
                        // first row of "progressGrid" would be "progressGrid/0,1". Each cell adds
                        // its text, its tooltip and its display text under that key.
                        const QString where = name + QStringLiteral("/%1,%2").arg(row).arg(column);
                        add(where, item->text());
                        add(where + QStringLiteral("/toolTip"), item->toolTip());
                        add(where + QStringLiteral("/shown"), item->data(Qt::DisplayRole).toString());
                    }
        }
    }
    return texts;
}

// Every text the main window shows or can show (menus, prompts, tooltips, status bar, the wizard's
// buttons, columns and caption), keyed by where it is.
QMap<QString, QString> WindowTexts(const CMainFrame& frame)
{
    // Collects every place that carries text, whether visible or not. Only actions named
    // "command..." are included, status-bar labels are keyed by their bare name, and buttons are
    // included even when hidden. Both language runs therefore yield the same key set as long as
    // the frame builds the same widgets.
    QMap<QString, QString> texts;
    const auto add = [&texts](const QString& where, const QString& text)
    {
        // Unlike AllVisibleTexts, this keeps paths. An empty text still adds no key, so a text
        // missing in one language shows up as a differing key set.
        if (!text.isEmpty())
            texts.insert(where, text);
    };
    add(QStringLiteral("title"), frame.windowTitle());
    for (const QMenu* menu : frame.findChildren<QMenu*>())
        add(menu->objectName() + QStringLiteral("/title"), menu->title());
    for (const QAction* action : frame.findChildren<QAction*>())
    {
        // Tooltips are kept even where Qt derived them from the text. Both languages derive them
        // the same way, so such entries still compare as translated.
        if (!action->objectName().startsWith(QLatin1String("command")))
            continue;
        add(action->objectName() + QStringLiteral("/text"), action->text());
        add(action->objectName() + QStringLiteral("/statusTip"), action->statusTip());
        add(action->objectName() + QStringLiteral("/toolTip"), action->toolTip());
    }
    // Only status-bar labels are read here, each keyed by its own name with no suffix.
    for (const QLabel* label : frame.statusBar()->findChildren<QLabel*>())
        add(label->objectName(), label->text());
    for (const QAbstractButton* button : frame.findChildren<QAbstractButton*>())
    {
        add(button->objectName() + QStringLiteral("/text"), button->text());
        add(button->objectName() + QStringLiteral("/toolTip"), button->toolTip());
    }
    for (const QTableWidget* table : frame.findChildren<QTableWidget*>())
        for (int column = 0; column < table->columnCount(); ++column)
            add(table->objectName() + QStringLiteral("/column%1").arg(column),
                table->horizontalHeaderItem(column)->text());
    // The caption box is looked up by name anywhere under the frame, so it counts even when its
    // page is not the one on show.
    add(QStringLiteral("caption"), frame.findChild<QTextEdit*>(QStringLiteral("captionBox"))->toPlainText());
    return texts;
}

// Answers the frame's run query as a view in the middle of a run would.
class CRunningViewFilter : public QObject
{
public:
    // Answers only the run query. It sets the flag and returns true, so the view never handles
    // that event itself. Every other event passes through, so installing this filter on the view
    // makes the frame believe a run is going on without starting one.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != kQueryRunInProgressEvent)
            return false;
        static_cast<CQueryRunInProgressEvent*>(event)->m_runInProgress = true;
        return true;
    }
};

} // namespace

// init and cleanup run around every test function and every data row. Each row gets a fresh
// temporary folder and settings file, and the dialog service's queues and records start empty.
class CFrameTest : public QObject
{
    Q_OBJECT

private:
    // Holds settings.ini and the instance lock. It is deleted in cleanup after the settings store
    // that writes into it.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Reset in firstStartFollowsTheSystemLanguage so its values reach the file before a child
    // process reads them.
    std::unique_ptr<CQtSettingsStore> m_settings;

    // The same path is handed to child processes, so parent and child read one settings file.
    QString IniPath() const { return m_folder->filePath(QStringLiteral("settings.ini")); }
    // A single instance shared by every test, which is why init clears its queues and records.
    CDialogService& Dialogs() { return CDialogService::Instance(); }

    // A new start: the text tables from the stored language, then the main window.
    std::unique_ptr<CMainFrame> StartFrame()
    {
        // The texts must be chosen before the frame is built, because the frame reads them during
        // construction. With nothing stored, "English" is used. This differs from CRepairApp
        // start-up, which falls back to the system language.
        UseLanguage(m_settings->GetString(kLanguageSection, kLanguageValue, L"English"));
        auto frame = std::make_unique<CMainFrame>(*m_settings);
        // A fixed size so layout-dependent tests begin from the same geometry. windowUsesItsSpace
        // and languageButtonsSitTopRight resize again.
        frame->resize(900, 600);
        return frame;
    }

    // Returns nullptr when no menu has that object name. Callers use the result directly.
    static QMenu* Menu(const CMainFrame& frame, const char* name)
    {
        return frame.findChild<QMenu*>(QString::fromLatin1(name));
    }

    // Emitting aboutToShow runs whatever the frame connected to it, as opening each menu would,
    // without showing a popup. The menu tests read ids and texts both before and after this.
    static void OpenEveryMenu(const CMainFrame& frame)
    {
        for (const char* name : {"fileMenu", "viewMenu", "lookMenu", "office2007Menu", "helpMenu"})
            emit Menu(frame, name)->aboutToShow();
    }

    // A child run of this program (see main below); its standard output and exit code.
    struct CChildResult
    {
        // The child's exit code, or -1 when it crashed or was killed after the time limit.
        int exitCode;
        // The child's standard output only. Its standard error is forwarded, not captured.
        QString output;
    };
    // Starts this same test binary again. main sees the extra arguments and runs StartChild or
    // TakeLockAndDie instead of the tests. With an empty systemLanguage the child inherits this
    // process's environment unchanged.
    CChildResult RunChild(const QStringList& arguments, const QString& systemLanguage = QString())
    {
        QProcess child;
        if (!systemLanguage.isEmpty())
        {
            // Only LANG speaks for the system; the variables that would outrank it are gone.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
                environment.remove(QString::fromLatin1(name));
            // For example "fr_FR.UTF-8" makes the child's system locale French.
            environment.insert(QStringLiteral("LANG"), systemLanguage);
            child.setProcessEnvironment(environment);
        }
        // The child's warnings appear in this test's log, while only its standard output is
        // parsed.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // A child that does not finish within 60 seconds is killed and reported as -1 with no
        // output, so a hang becomes a failure.
        if (!child.waitForFinished(60000))
        {
            child.kill();
            child.waitForFinished();
            return {-1, QString()};
        }
        // A crash is reported as -1, so it can never match an expected exit code of 0.
        return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
                QString::fromUtf8(child.readAllStandardOutput())};
    }

private slots:
    // Scripted dialogs are answered from the service's queues and recorded instead of shown. The
    // tests queue answers with the Queue calls and read back what was asked through Texts and
    // m_records.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_settings = std::make_unique<CQtSettingsStore>(IniPath());
        Dialogs().SetScripted(true);
        Dialogs().ClearQueues();
        Dialogs().ClearRecords();
    }

    // Hiding every top-level window keeps a window left by a test, such as the one CRepairApp
    // creates, from taking focus or modal polls in the next test. The store is destroyed before
    // its folder is removed.
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        m_settings.reset();
        m_folder.reset();
        // The text tables are global, so each test starts in English whatever the last one
        // switched to.
        UseLanguage(L"English");
        // A test that turned scripting off and then failed returns early, before switching it back
        // on. This restores it for the next test.
        Dialogs().SetScripted(true);
    }

    void everyWindowTextIsInTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("French") << "French";
        QTest::newRow("German") << "German";
    }

    // Builds an English frame and records its texts, destroys it, then builds one in the row's
    // language. Both must have the same places. Any text that reads the same as the English one
    // must be listed in kSameInEveryLanguage once its Alt-key mark is removed.
    void everyWindowTextIsInTheChosenLanguage()
    {
        QFETCH(QString, language);
        auto english = StartFrame();
        OpenEveryMenu(*english);
        const QMap<QString, QString> englishTexts = WindowTexts(*english);
        // The English frame is destroyed before the second one is built, so only one frame is
        // alive when its texts are read.
        english.reset();

        m_settings->SetString(kLanguageSection, kLanguageValue, language.toStdWString());
        auto frame = StartFrame();
        OpenEveryMenu(*frame);
        const QMap<QString, QString> texts = WindowTexts(*frame);
        QCOMPARE(texts.keys(), englishTexts.keys());
        for (auto it = englishTexts.constBegin(); it != englishTexts.constEnd(); ++it)
        {
            // A place whose text changed passes. Only unchanged texts are checked against the list
            // of words shared by all three languages.
            if (texts.value(it.key()) == it.value())
                QVERIFY2(kSameInEveryLanguage.contains(WithoutMnemonic(it.value())),
                         qPrintable(QStringLiteral("%1 left in English: %2").arg(it.key(), it.value())));
        }
    }

    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("questionButtons");
        QTest::addColumn<QString>("fileDialogTitle");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("fileNameLabel");
        QTest::addColumn<QString>("folderType"); // the file dialog's Type column
        QTest::newRow("English") << "English" << QStringList{"No", "Yes"} << "Select files to repair"
                                 << "Cancel"
                                 << "File name:"
                                 << "Folder";
        QTest::newRow("French") << "French" << QStringList{"Non", "Oui"}
                                << "S\u00e9lectionnez les fichiers \u00e0 r\u00e9parer"
                                << "Annuler"
                                << "Nom de fichier :"
                                << "Dossier";
        QTest::newRow("German") << "German" << QStringList{"Ja", "Nein"}
                                << "Zu reparierende Dateien ausw\u00e4hlen"
                                << "Abbrechen"
                                << "Dateiname:"
                                << "Verzeichnis"; // Qt's own word wins where it has one
    }

    // Standard buttons and the file dialog come from Qt: start-up loads Qt's translation as well.
    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, questionButtons);
        QFETCH(QString, fileDialogTitle);
        QFETCH(QString, cancel);
        QFETCH(QString, fileNameLabel);
        QFETCH(QString, folderType);
        m_settings->SetString(kLanguageSection, kLanguageValue, language.toStdWString());
        CSingleInstance guard(m_folder->filePath(QStringLiteral("instance.lock")));
        CRepairApp app(*m_settings, guard);
        QVERIFY(app.Start());
        Dialogs().SetScripted(false);

        CModalAnswer answer;
        answer.Arm();
        // CModalAnswer clicks No, so the question returns false. Its button texts come from Qt's
        // translation, for example "Nein" and "Ja" in German.
        QVERIFY(!Dialogs().AskYesNo(app.MainFrame(), Tr(L"Do you want to close the software?")));
        QCOMPARE(answer.buttons, questionButtons);
        answer.Arm();
        // A message box offers only OK, which reads the same in all three languages.
        Dialogs().ShowMessage(app.MainFrame(), Tr(L"No file to remove."));
        QCOMPARE(answer.buttons, QStringList{"OK"});

        answer.Arm();
        // Opens the real file dialog. With native dialogs turned off in main, it is a widget
        // dialog whose title, buttons and labels can be read. CModalAnswer then rejects it.
        app.MainFrame()->View()->AddFiles();
        QCOMPARE(answer.title, fileDialogTitle);
        QVERIFY2(answer.buttons.contains(cancel), qPrintable(answer.buttons.join('|')));
        QVERIFY2(answer.labels.contains(fileNameLabel), qPrintable(answer.labels.join('|')));
        // Switched back here so the checks after this point run with scripted dialogs.
        Dialogs().SetScripted(true);
        // Asks Qt's loaded translation for the file dialog's "Folder" type text in the context Qt
        // uses for it. German gives "Verzeichnis" rather than the program's own word.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
                 folderType);
    }

    // The real box: buttons in the order given, the clicked one's index returned whatever its role.
    void choiceBoxReturnsTheClickedButton_data()
    {
        QTest::addColumn<QString>("click"); // empty: closed with Escape
        QTest::addColumn<int>("index");
        // Buttons are given in this order, so "Open folder" is index 0. The box returns the index
        // of the clicked button whatever role the platform gives it.
        QTest::newRow("first") << "Open folder" << 0;
        QTest::newRow("second") << "Copy path" << 1;
        QTest::newRow("last") << "Close" << 2;
        // Nothing is clicked. Escape closes the box, and the last index, 2 ("Close"), comes back.
        QTest::newRow("escape") << "" << 2;
    }

    // The poll records every button text in the box, clicks the one whose text matches, and
    // presses Escape when nothing matched. Comparing the sorted texts with the three given labels
    // proves the box adds no buttons of its own.
    void choiceBoxReturnsTheClickedButton()
    {
        QFETCH(QString, click);
        QFETCH(int, index);
        Dialogs().SetScripted(false);
        QStringList shown;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this,
                [&]
                {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box == nullptr)
                        return;
                    poll.stop();
                    for (const QAbstractButton* button : box->findChildren<QAbstractButton*>())
                        shown.append(button->text());
                    for (QAbstractButton* button : box->buttons())
                        if (button->text() == click)
                            button->click();
                    if (box->isVisible())
                        QTest::keyClick(box, Qt::Key_Escape);
                });
        poll.start();
        // With a null parent the box is application-modal. AskChoice blocks in the box's loop,
        // where the poll above answers it.
        const int answer =
            Dialogs().AskChoice(nullptr, QStringLiteral("No program"), {"Open folder", "Copy path", "Close"});
        Dialogs().SetScripted(true);
        QCOMPARE(answer, index);
        shown.sort();
        QCOMPARE(shown, (QStringList{"Close", "Copy path", "Open folder"}));
    }

    void statusBarCountsTheFinishedFiles()
    {
        // With one file at a time, the files finish one by one, so each progress signal sees the
        // count rise by exactly one.
        m_settings->SetString(kLanguageSection, kLanguageValue, L"German");
        m_settings->SetInt(kRunSection, kFilesAtOnceValue, 1);
        auto frame = StartFrame();
        frame->show();
        QStringList seen;
        // Every progress signal records the message pane. The expected list shows one entry before
        // the first file ends and one after each of the three.
        connect(frame->View(), &CRepairView::runProgressChanged, frame.get(),
                [&] { seen.append(frame->MessagePaneText()); });
        CRepairSetup setup;
        setup.useHelpers = false;
        // Fails every file at once with a message and never reads the source, so the files can be
        // empty.
        setup.engine = [](const std::filesystem::path&, const std::filesystem::path&, IStatusCell*,
                          IProgressCell*, std::wstring& message, std::stop_token)
        {
            message = L"No data found";
            return false;
        };
        frame->View()->SetRepairSetup(setup);
        QStringList files;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        {
            QFile file(m_folder->filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            files.append(file.fileName());
        }
        frame->View()->AddPaths(files);
        const QString target = m_folder->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        // The run asks for an output folder. The queued answer picks this one.
        Dialogs().QueueFolder(target);
        QCOMPARE(frame->MessagePaneText(), QStringLiteral("Bereit"));

        frame->View()->StartRepair();
        // Waits up to 20 seconds for the run's single dialog record, which marks the end of the
        // run in this test.
        QTRY_COMPARE_WITH_TIMEOUT(Dialogs().Texts(QStringLiteral("dialog")).size(), 1, 20000);
        QCOMPARE(seen, (QStringList{"Fertige Dateien: 0 von 3", "Fertige Dateien: 1 von 3",
                                    "Fertige Dateien: 2 von 3", "Fertige Dateien: 3 von 3"}));
        // After the run the pane returns to the German "Ready" text.
        QCOMPARE(frame->MessagePaneText(), QStringLiteral("Bereit"));
    }

    void windowUsesItsSpace_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("French") << "French";
        QTest::newRow("German") << "German";
    }

    // At 800 x 600 and at the window's minimum size nothing overlaps, no text is cut and the hint
    // band wraps its text instead of scrolling.
    void windowUsesItsSpace()
    {
        QFETCH(QString, language);
        m_settings->SetString(kLanguageSection, kLanguageValue, language.toStdWString());
        auto frame = StartFrame();
        frame->show();
        QCoreApplication::processEvents();
        // The layout needs at least 600 pixels of width, so the minimum size cannot drop below
        // that.
        QVERIFY(frame->minimumSize().width() >= 600);
        // It fits a 600-pixel screen, and a 900-pixel one at scale 2.
        QVERIFY2(frame->minimumSize().height() <= 440,
                 qPrintable(QString::number(frame->minimumSize().height())));
        const CRepairView* view = frame->View();
        // Checked at 800 x 600 and at the minimum size. Comparing frame->size() with the requested
        // size proves the window really took that size and was not clamped by its minimum.
        for (const QSize size : {QSize(800, 600), frame->minimumSize()})
        {
            frame->resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(frame->size(), size);
            const auto* caption = view->findChild<QTextEdit*>(QStringLiteral("captionBox"));
            // The caption must fit its box: no scroll bar, and the laid-out text no taller than
            // the visible area.
            QVERIFY(!caption->verticalScrollBar()->isVisible());
            QVERIFY(caption->document()->size().height() <= caption->viewport()->height());
            QList<const QWidget*> controls;
            for (const char* name : {"addButton", "removeButton", "removeAllButton", "fileList",
                                     "fileCountLabel", "captionBox", "repairButton"})
                controls.append(view->findChild<QWidget*>(QString::fromLatin1(name)));
            // Every control must lie inside the view's rectangle and overlap none of the others.
            // Each pair is checked once, so seven controls make 21 pairs.
            for (qsizetype i = 0; i < controls.size(); ++i)
            {
                QVERIFY(view->rect().contains(controls[i]->geometry()));
                for (qsizetype j = i + 1; j < controls.size(); ++j)
                    QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                             qPrintable(controls[i]->objectName() + " " + controls[j]->objectName()));
                // A push button narrower than its text's advance would cut the text. The advance
                // also counts the '&' mark, which makes the check slightly stricter.
                if (const auto* button = qobject_cast<const QPushButton*>(controls[i]))
                    QVERIFY(button->width() >= button->fontMetrics().horizontalAdvance(button->text()));
            }
            // The menu titles end before the flag buttons begin.
            const QList<QAction*> titles = frame->menuBar()->actions();
            // The right edge of the last menu title, in menu-bar coordinates, is mapped to frame
            // coordinates. There it must lie left of the German flag, which
            // languageButtonsSitTopRight shows is the leftmost flag (90 pixels from the right
            // edge).
            const int menusEnd = frame->menuBar()->actionGeometry(titles.back()).right();
            QVERIFY(frame->menuBar()->mapTo(frame.get(), QPoint(menusEnd, 0)).x() <
                    frame->findChild<QToolButton*>(QStringLiteral("germanButton"))->x());
        }
    }

    // Values written through one store must be read back by a second store on the same file,
    // including non-ASCII text.
    void settingsStoreKeepsValuesAcrossInstances()
    {
        m_settings->SetString(L"LANGUAGE", L"LANGUAGE", L"Fran\u00e7ais \u00e9t\u00e9");
        m_settings->SetInt(L"Workspace", L"ApplicationLook", 216);
        m_settings->SetString(L"Workspace", L"Broken", L"two hundred");

        // Opened while m_settings is still alive, so every Set above must already be visible to
        // another store on that path.
        const CQtSettingsStore reopened(IniPath());
        QCOMPARE(reopened.GetString(L"LANGUAGE", L"LANGUAGE", L"English"),
                 std::wstring(L"Fran\u00e7ais \u00e9t\u00e9"));
        QCOMPARE(reopened.GetInt(L"Workspace", L"ApplicationLook", 215), 216);
        QCOMPARE(reopened.GetInt(L"Workspace", L"Broken", 215), 215); // text that is no number
        QCOMPARE(reopened.GetInt(L"Workspace", L"Missing", 215), 215);
        QCOMPARE(reopened.GetString(L"LANGUAGE", L"Missing", L"English"), std::wstring(L"English"));
    }

    void defaultsWithNoSettingsStored()
    {
        // No settings stored: the empty file in the fresh folder gives the defaults checked below.
        CSingleInstance guard(m_folder->filePath(QStringLiteral("instance.lock")));
        CRepairApp app(*m_settings, guard);
        QVERIFY(app.Start());
        CMainFrame& frame = *app.MainFrame();

        QCOMPARE(frame.windowTitle(), QStringLiteral("Sorvane PDF Repair"));
        QVERIFY(frame.isVisible());
        // Starts maximized. The normal geometry checked below is the size it returns to when no
        // longer maximized.
        QVERIFY(frame.windowState() & Qt::WindowMaximized);
        // The system's language, none being stored.
        QCOMPARE(CurrentLanguage(),
                 QString::fromStdWString(LanguageForLocales(QLocale::system().uiLanguages())));
        QCOMPARE(WithoutMnemonic(frame.menuBar()->actions().at(0)->text()), Tr(L"File"));
        // With no look stored, 215, the first of the four Office 2007 styles, is used and marked.
        QCOMPARE(frame.CurrentLook(), 215);
        QVERIFY(frame.CommandAction(215)->isChecked());
        QCOMPARE(m_settings->GetInt(L"Workspace", L"ApplicationLook", 0), 215); // written back at creation
        QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("messagePane"))->text(), Tr(L"Ready"));
        // The restored size, independent of the screen size the window is maximized on.
        QCOMPARE(frame.normalGeometry().size(), QSize(1100, 700));
        for (const char* name : {"capsIndicator", "numIndicator", "scrollIndicator"})
            QVERIFY(frame.findChild<QLabel*>(QString::fromLatin1(name)));
        QVERIFY(frame.findChild<CRepairView*>());

        // About is the application object's: its dialog goes through the dialog service.
        frame.CommandAction(FrameCommand::kAbout)->trigger();
        QCOMPARE(Dialogs().Texts(QStringLiteral("dialog")), QStringList{QStringLiteral("aboutDialog")});
    }

    // Alt-keys: a word's first free letter, else any free letter; marks already there and literal '&'
    // kept; letters taken by another group (the menu bar's) avoided.
    void mnemonicsTakeFreeLettersOfTheirOwnWords()
    {
        // "taken" carries the letters already used in the group and is updated by WithMnemonics.
        // For example, in the French row the "A" of "Aide" is taken by "Affichage", so its first
        // free letter, "i", is marked, and "taken" becomes "fai".
        const struct
        {
            QString taken;
            QStringList texts;
            QStringList expected;
            QString takenAfter;
        } cases[] = {
            {"", {"File", "View", "Help"}, {"&File", "&View", "&Help"}, "fvh"},
            {"", {"Fichier", "Affichage", "Aide"}, {"&Fichier", "&Affichage", "A&ide"}, "fai"},
            {"f", {"Files at once:"}, {"Files &at once:"}, "fa"},
            {"", {"Save & close", "Office 200&7"}, {"&Save && close", "Office 200&7"}, "s7"},
            {"ab", {"ab", "Ba"}, {"ab", "Ba"}, "ab"},
        };
        for (const auto& c : cases)
        {
            QString taken = c.taken;
            QCOMPARE(WithMnemonics(c.texts, taken), c.expected);
            QCOMPARE(taken, c.takenAfter);
        }
        // Drops the single mark and turns "&&" back into one '&'.
        QCOMPARE(WithoutMnemonic("&Save && close"), QStringLiteral("Save & close"));
    }

    void menusCarryTheirIdsAndTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("topLevel");
        QTest::addColumn<QStringList>("fileItems");
        // Each title and item carries an Alt-key of its own words; no two in a menu share one.
        QTest::newRow("English") << "English" << QStringList{"&File", "&View", "&Help"}
                                 << QStringList{"Add Files", "Remove Files", "Repair", "Stop", "Exit"};
        QTest::newRow("French") << "French" << QStringList{"&Fichier", "&Affichage", "A&ide"}
                                << QStringList{"Ajouter des fichiers", "Retirer des fichiers", "Réparer",
                                               "Arrêter", "Quitter"};
        QTest::newRow("German") << "German" << QStringList{"&Datei", "&Ansicht", "&Hilfe"}
                                << QStringList{"Dateien hinzufügen", "Dateien entfernen", "Reparieren",
                                               "Stoppen", "Beenden"};
        // A misspelt language runs in English.
        QTest::newRow("french lower case")
            << "french" << QStringList{"&File", "&View", "&Help"}
            << QStringList{"Add Files", "Remove Files", "Repair", "Stop", "Exit"};
    }

    void menusCarryTheirIdsAndTexts()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, topLevel);
        QFETCH(QStringList, fileItems);
        m_settings->SetString(kLanguageSection, kLanguageValue, language.toStdWString());
        auto frame = StartFrame();

        // The menu-bar titles are compared with their '&' marks, which pins down each title's
        // Alt-key letter.
        QStringList titles;
        for (const QAction* action : frame->menuBar()->actions())
            titles.append(action->text());
        QCOMPARE(titles, topLevel);

        // Ids as stored, before and after the popups have been translated.
        for (int pass = 0; pass < 2; ++pass)
        {
            QCOMPARE(IdsOf(Menu(*frame, "fileMenu")),
                     (QList<int>{57600, 57601, 57603, 59398, kSeparator, 57665}));
            QCOMPARE(IdsOf(Menu(*frame, "viewMenu")), (QList<int>{59393, kSubmenu}));
            QCOMPARE(IdsOf(Menu(*frame, "lookMenu")), (QList<int>{210, 211, 212, 213, 214, kSubmenu}));
            QCOMPARE(IdsOf(Menu(*frame, "office2007Menu")), (QList<int>{215, 216, 217, 218}));
            QCOMPARE(IdsOf(Menu(*frame, "helpMenu")), (QList<int>{32771, 32772, 57664}));
            OpenEveryMenu(*frame);
        }

        QCOMPARE(TextsOf(Menu(*frame, "fileMenu")), fileItems);
        // In each menu, every item must carry a mark, and no two items may share a letter,
        // compared case-blind. For example, "&Fichier" and "&Affichage" use f and a.
        for (const char* name : {"fileMenu", "viewMenu", "lookMenu", "office2007Menu", "helpMenu"})
        {
            QString letters;
            for (const QAction* action : Menu(*frame, name)->actions())
                if (!action->isSeparator())
                {
                    const qsizetype mark = action->text().indexOf(QLatin1Char('&'));
                    QVERIFY2(mark >= 0, qPrintable(action->text()));
                    const QChar letter = action->text().at(mark + 1).toLower();
                    QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
                    letters.append(letter);
                }
        }
        QCOMPARE(TextsOf(Menu(*frame, "viewMenu")),
                 (QStringList{Tr(L"Status Bar"), Tr(L"Application Look and Feel")}));
        QCOMPARE(TextsOf(Menu(*frame, "lookMenu")),
                 (QStringList{"Windows 2000", "Office XP", "Windows XP", "Office 2003",
                              "Visual Studio.NET 2005", "Office 2007"}));
        QCOMPARE(
            TextsOf(Menu(*frame, "office2007Menu")),
            (QStringList{Tr(L"Blue Style"), Tr(L"Black Style"), Tr(L"Silver Style"), Tr(L"Aqua Style")}));
        QCOMPARE(TextsOf(Menu(*frame, "helpMenu")),
                 (QStringList{Tr(L"Software Help"), Tr(L"Licence"), Tr(L"About Sorvane PDF Repair...")}));
        // French also checks the apostrophe in the look menu's title.
        if (language == QLatin1String("French"))
            QCOMPARE(TextsOf(Menu(*frame, "viewMenu")).at(1), QStringLiteral("Apparence de l'application"));
    }

    void statusBarShowsPromptsAndToggles()
    {
        auto frame = StartFrame();
        struct CPrompt
        {
            int id;
            const char* statusTip;
            const char* toolTip;
        };
        // A null tooltip leaves that item's tooltip unchecked.
        const CPrompt prompts[] = {
            {57600, "Add files to repair", "Add Files"},
            {57601, "Remove the selected files from the list", "Remove Files"},
            {57603, "Repair the listed files", "Repair"},
            {59398, "Stop the repair run", "Stop"},
            {57665, "Quit the application", "Exit"},
            {59393, "Show or hide the status bar", "Toggle Status Bar"},
            {32771, "Display Software help", nullptr},
            {32772, "Show the licence of the program", nullptr},
            {57664, "View Program information", nullptr},
        };
        for (const CPrompt& prompt : prompts)
        {
            QAction* action = frame->CommandAction(prompt.id);
            QCOMPARE(action->statusTip(), QString::fromLatin1(prompt.statusTip));
            if (prompt.toolTip)
                QCOMPARE(action->toolTip(), QString::fromLatin1(prompt.toolTip));
        }

        frame->show();
        // Puts the item's status tip into the status bar as a temporary message, as hovering it
        // would. Clearing it shows the message pane again.
        frame->CommandAction(57601)->showStatusText(frame.get());
        QCOMPARE(frame->statusBar()->currentMessage(),
                 QStringLiteral("Remove the selected files from the list"));
        frame->statusBar()->clearMessage();
        QVERIFY(frame->findChild<QLabel*>(QStringLiteral("messagePane"))->isVisible());

        // The same command hides and then shows the status bar.
        frame->CommandAction(FrameCommand::kStatusBar)->trigger();
        QVERIFY(!frame->statusBar()->isVisible());
        frame->CommandAction(FrameCommand::kStatusBar)->trigger();
        QVERIFY(frame->statusBar()->isVisible());
    }

    void languageButtonsSitTopRight()
    {
        // Shown and resized to 800 pixels, so the flags' x positions are 760, 735 and 710.
        auto frame = StartFrame();
        frame->show();
        frame->resize(800, 500);
        QCoreApplication::processEvents();
        struct CButton
        {
            const char* name;
            int fromRight;
            const char* toolTip;
        };
        for (const CButton& row :
             {CButton{"englishButton", 40, "English"}, CButton{"frenchButton", 65, "Français"},
              CButton{"germanButton", 90, "Deutsch"}})
        {
            const auto* button = frame->findChild<QToolButton*>(QString::fromLatin1(row.name));
            QVERIFY2(button, row.name);
            // Each flag is 20 x 19 at y = 1, spaced 25 pixels apart from the right edge, English
            // rightmost.
            QCOMPARE(button->geometry(), QRect(frame->width() - row.fromRight, 1, 20, 19));
            // Each language is named in its own words.
            QCOMPARE(button->toolTip(), QString::fromUtf8(row.toolTip));
            QVERIFY(!button->icon().isNull());
            QVERIFY(button->isVisible());
        }
    }

    void shortcutsTriggerTheItemTheirHintNames_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("Ctrl+O adds") << int(Qt::Key_O) << "openFiles"
                                     << "Select files to repair";
        QTest::newRow("Ctrl+D removes") << int(Qt::Key_D) << "message"
                                        << "No file to remove.";
        QTest::newRow("Ctrl+R repairs") << int(Qt::Key_R) << "message"
                                        << "No files added to repair.";
        QTest::newRow("Ctrl+P prints the view") << int(Qt::Key_P) << "print"
                                                << "view";
    }

    // Every action whose stored text carries a tab-separated hint must have exactly that key as
    // its shortcut. No shortcut may belong to two actions. Then the row's key must produce exactly
    // one scripted dialog of the given kind and text.
    void shortcutsTriggerTheItemTheirHintNames()
    {
        QFETCH(int, key);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        auto frame = StartFrame();

        // Every hint in a stored menu text is the shortcut of that item, and no key serves two items.
        QList<QKeySequence> seen;
        for (QAction* action : frame->findChildren<QAction*>())
        {
            const QString stored = action->text();
            if (stored.contains(QLatin1Char('\t')))
                QCOMPARE(action->shortcut(), QKeySequence(stored.section(QLatin1Char('\t'), 1)));
            if (!action->shortcut().isEmpty())
            {
                QVERIFY2(!seen.contains(action->shortcut()), qPrintable(action->shortcut().toString()));
                seen.append(action->shortcut());
            }
        }

        frame->show();
        frame->activateWindow();
        // The shortcuts fire only once the window is active, so the key press would be lost
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        QTest::keyClick(frame.get(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(Dialogs().m_records.size(), 1);
        QCOMPARE(Dialogs().m_records.at(0).kind, kind);
        QCOMPARE(Dialogs().m_records.at(0).text, text);
    }

    void helpCommandsOpenShippedPages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("file");
        QTest::newRow("help, English") << "English" << FrameCommand::kSoftwareHelp << "help-en.html";
        QTest::newRow("help, French") << "French" << FrameCommand::kSoftwareHelp << "help-fr.html";
        QTest::newRow("help, German") << "German" << FrameCommand::kSoftwareHelp << "help-de.html";
        // The licence file is the same whatever the language. The German row is enough.
        QTest::newRow("licence") << "German" << FrameCommand::kLicence << "LICENSE.txt";
    }

    // Every link leads to a page that ships with the program, in the language of the window.
    void helpCommandsOpenShippedPages()
    {
        QFETCH(QString, language);
        QFETCH(int, id);
        QFETCH(QString, file);
        m_settings->SetString(kLanguageSection, kLanguageValue, language.toStdWString());
        auto frame = StartFrame();
        frame->CommandAction(id)->trigger();
        const QStringList urls = Dialogs().Texts(QStringLiteral("url"));
        QCOMPARE(urls.size(), 1);
        const QFileInfo page{QUrl(urls[0]).toLocalFile()};
        QCOMPARE(page.fileName(), file);
        QVERIFY2(page.isFile(), qPrintable(page.filePath()));
        QFile text(page.filePath());
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray content = text.readAll();
        // Each help page must use the window's own translated words for the things it explains, so
        // page and window agree in every language.
        if (file.endsWith(QLatin1String(".html")))
        {
            // The page explains the folder, the candidates, the colours and the settings.
            for (const wchar_t* key :
                 {L"Repaired copy", L"Page pictures", L"Rebuilt by Sorvane", L"Application Look and Feel"})
                QVERIFY2(content.contains(Tr(key).toUtf8()), qPrintable(Tr(key)));
            QVERIFY(content.contains("repair-report.json"));
            QVERIFY(content.contains("LICENSE.txt"));
        }
        else
            QVERIFY(content.contains("GNU AFFERO GENERAL PUBLIC LICENSE"));
        // No message record means the page opened without an error message.
        QVERIFY(Dialogs().Texts(QStringLiteral("message")).isEmpty());
    }

    void f1OpensTheHelpPage()
    {
        auto frame = StartFrame();
        frame->show();
        frame->activateWindow();
        // As with the other shortcuts, F1 reaches the frame only once its window is active.
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        QTest::keyClick(frame.get(), Qt::Key_F1);
        QCOMPARE(Dialogs().Texts(QStringLiteral("url")),
                 QStringList{QUrl::fromLocalFile(HelpPagePath("English")).toString()});

        // Without a browser the path is there to copy.
        Dialogs().ClearRecords();
        // The next attempt to open a URL reports failure, so the choice box appears. Choice 1 is
        // taken, and the clipboard check shows that index copies the path.
        Dialogs().QueueUrlResult(false);
        Dialogs().QueueChoice(1);
        QTest::keyClick(frame.get(), Qt::Key_F1);
        QCOMPARE(Dialogs().Texts(QStringLiteral("choice")),
                 QStringList{"No program on this computer is set up to open\n" + HelpPagePath("English")});
        QCOMPARE(QGuiApplication::clipboard()->text(), HelpPagePath("English"));
    }

    void eachLookIsAppliedStoredAndRestored_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("window");
        // Each row gives a look id, the Qt style it applies and the window colour of its palette.
        QTest::newRow("Windows 2000") << 210 << "windows"
                                      << "#d4d0c8";
        QTest::newRow("Office XP") << 211 << "fusion"
                                   << "#f6f6f4";
        QTest::newRow("Windows XP") << 212 << "windows"
                                    << "#ece9d8";
        QTest::newRow("Office 2003") << 213 << "fusion"
                                     << "#d8e6fa";
        QTest::newRow("Visual Studio 2005") << 214 << "fusion"
                                            << "#e9e7dd";
        QTest::newRow("2007 blue") << 215 << "fusion"
                                   << "#bfdbff";
        QTest::newRow("2007 black") << 216 << "fusion"
                                    << "#3c3c3c";
        QTest::newRow("2007 silver") << 217 << "fusion"
                                     << "#dde1e7";
        QTest::newRow("2007 aqua") << 218 << "fusion"
                                   << "#cbe3e7";
    }

    void eachLookIsAppliedStoredAndRestored()
    {
        QFETCH(int, id);
        QFETCH(QString, style);
        QFETCH(QString, window);
        // Start from another look so that the change is visible.
        m_settings->SetInt(L"Workspace", L"ApplicationLook", id == 216 ? 210 : 216);
        auto frame = StartFrame();

        frame->CommandAction(id)->trigger();
        QCOMPARE(frame->CurrentLook(), id);
        QCOMPARE(AppliedStyleName(), style);
        QCOMPARE(QApplication::palette().color(QPalette::Window).name(), window);
        QCOMPARE(m_settings->GetInt(L"Workspace", L"ApplicationLook", 0), id);
        // Exactly one look item is checked: the one just chosen.
        for (int other = kFirstLookId; other <= kLastLookId; ++other)
            QCOMPARE(frame->CommandAction(other)->isChecked(), other == id);

        // The next start comes up in the same look.
        frame.reset();
        // The application palette is set back to the other look before the next start. The palette
        // check after StartFrame then proves the new frame applied the stored look itself rather
        // than inheriting the old palette.
        ApplyLookToApplication(LookFor(id == 216 ? 210 : 216));
        auto next = StartFrame();
        QCOMPARE(next->CurrentLook(), id);
        QVERIFY(next->CommandAction(id)->isChecked());
        QCOMPARE(QApplication::palette().color(QPalette::Window).name(), window);
    }

    void looksAreDistinct()
    {
        QStringList seen;
        for (int id = kFirstLookId; id <= kLastLookId; ++id)
        {
            const CLook look = LookFor(id);
            // Two looks count as the same only if style name, window colour, highlight colour and
            // style sheet all match. Every id must differ from every earlier one in at least one
            // of these.
            const QString key = look.styleName + look.palette.color(QPalette::Window).name() +
                                look.palette.color(QPalette::Highlight).name() + look.styleSheet;
            QVERIFY2(!seen.contains(key), qPrintable(QString::number(id)));
            seen.append(key);
        }
    }

    void unknownStoredLookShowsOffice2007WithoutMark()
    {
        // 209 lies outside the range of look ids in this test.
        m_settings->SetInt(L"Workspace", L"ApplicationLook", 209);
        auto frame = StartFrame();
        // The unknown id is kept as the current look rather than replaced, yet the palette is that
        // of 215 and no item is checked.
        QCOMPARE(frame->CurrentLook(), 209);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 LookFor(215).palette.color(QPalette::Window));
        for (int id = kFirstLookId; id <= kLastLookId; ++id)
            QVERIFY(!frame->CommandAction(id)->isChecked());

        // Later the family keeps its chosen colour style for unknown ids.
        QCOMPARE(LookFor(209, 217).palette.color(QPalette::Window),
                 LookFor(217).palette.color(QPalette::Window));
    }

    void languageSwitchIsLiveAndAsksNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fileMenu");
        QTest::newRow("French") << "frenchButton"
                                << "French"
                                << "Fichier";
        QTest::newRow("German") << "germanButton"
                                << "German"
                                << "Datei";
        QTest::newRow("English") << "englishButton"
                                 << "English"
                                 << "File";
    }

    void languageSwitchIsLiveAndAsksNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, language);
        QFETCH(QString, fileMenu);
        // Starts in German unless German is the target, then in French, so that the click always
        // changes the language.
        m_settings->SetString(kLanguageSection, kLanguageValue, language == "German" ? L"French" : L"German");
        auto frame = StartFrame();
        frame->show();

        QTest::mouseClick(frame->findChild<QToolButton*>(button), Qt::LeftButton);
        QCoreApplication::processEvents();
        // The English language name is stored, for example "French", the same form the tests write
        // themselves.
        QCOMPARE(QString::fromStdWString(m_settings->GetString(kLanguageSection, kLanguageValue, L"")),
                 language);
        QCOMPARE(CurrentLanguage(), language);
        QVERIFY(Dialogs().m_records.isEmpty());
        QVERIFY(frame->isVisible());
        QCOMPARE(WithoutMnemonic(frame->menuBar()->actions().at(0)->text()), fileMenu);
        QCOMPARE(frame->MessagePaneText(), Tr(L"Ready"));
        QCOMPARE(WithoutMnemonic(frame->findChild<QPushButton*>(QStringLiteral("repairButton"))->text()),
                 Tr(L"Repair"));
    }

    // After a live switch the window reads as one started in that language, and nothing in it is
    // left in English but names.
    void liveSwitchLeavesNoEnglishText_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("file list") << 0;
        QTest::newRow("finished run") << 1;
    }

    // Three frames are compared: one started in English, one started in French, and one started in
    // English and switched to French. The switched frame must show exactly the French-started
    // texts wherever it differs from English.
    void liveSwitchLeavesNoEnglishText()
    {
        QFETCH(int, page);
        // Returns false only when a file cannot be written, so the QVERIFY around each call
        // reports it. Each call rewrites the same two files and adds them again.
        const auto fill = [this, page](CMainFrame& frame)
        {
            Dialogs().ClearRecords();
            frame.show();
            QStringList files;
            for (const char* name : {"a.pdf", "b.pdf"})
            {
                QFile file(m_folder->filePath(QString::fromLatin1(name)));
                if (!file.open(QIODevice::WriteOnly))
                    return false;
                file.write("not a PDF\n");
                files.append(file.fileName());
            }
            frame.View()->AddPaths(files);
            // The finished-run row starts a repair with the real engine on the two non-PDF files.
            // It then processes events in 20 ms slices until the run has ended and its dialog has
            // been recorded, for at most 20 seconds.
            if (page == 1)
            {
                CRepairSetup setup;
                setup.useHelpers = false;
                frame.View()->SetRepairSetup(setup);
                const QString target = m_folder->filePath(QStringLiteral("out"));
                QDir().mkpath(target);
                Dialogs().QueueFolder(target);
                frame.View()->StartRepair();
                QElapsedTimer waited;
                waited.start();
                while ((frame.View()->IsRunInProgress() ||
                        Dialogs().Texts(QStringLiteral("dialog")).isEmpty()) &&
                       waited.elapsed() < 20000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            OpenEveryMenu(frame);
            QCoreApplication::processEvents();
            return true;
        };

        auto english = StartFrame();
        QVERIFY(fill(*english));
        const QMap<QString, QString> englishTexts = AllVisibleTexts(*english);
        english.reset();
        m_settings->SetString(kLanguageSection, kLanguageValue, L"French");
        auto started = StartFrame();
        QVERIFY(fill(*started));
        const QMap<QString, QString> startedTexts = AllVisibleTexts(*started);
        started.reset();

        m_settings->SetString(kLanguageSection, kLanguageValue, L"English");
        auto frame = StartFrame();
        QVERIFY(fill(*frame));
        QTest::mouseClick(frame->findChild<QToolButton*>(QStringLiteral("frenchButton")), Qt::LeftButton);
        const QMap<QString, QString> switched = AllVisibleTexts(*frame);

        // Places missing after the switch are named in the log before the key comparison below
        // fails, since that comparison shows only the two lists.
        for (const QString& key : englishTexts.keys())
            if (!switched.contains(key))
                qWarning("only in English: %s = %s", qPrintable(key), qPrintable(englishTexts.value(key)));
        QCOMPARE(switched.keys(), englishTexts.keys());
        for (auto it = switched.constBegin(); it != switched.constEnd(); ++it)
        {
            if (englishTexts.value(it.key()) == it.value())
                QVERIFY2(kSameInEveryLanguage.contains(WithoutMnemonic(it.value())),
                         qPrintable(QStringLiteral("%1 left in English: %2").arg(it.key(), it.value())));
            // Every text, changed or not, must equal what the French-started frame shows in the
            // same place.
            QVERIFY2(startedTexts.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("%1: %2, started in French: %3")
                                    .arg(it.key(), it.value(), startedTexts.value(it.key()))));
        }
    }

    void languageSwitchWaitsForTheRunToEnd()
    {
        auto frame = StartFrame();
        frame->show();
        // The view reports a run in progress to the frame for as long as the filter is installed.
        CRunningViewFilter running;
        frame->View()->installEventFilter(&running);
        QTest::mouseClick(frame->findChild<QToolButton*>(QStringLiteral("germanButton")), Qt::LeftButton);
        // The switch is refused with a message and no question, the menu stays English, and
        // nothing is stored. The setting reads back empty because none was ever written.
        QCOMPARE(Dialogs().Texts(QStringLiteral("message")),
                 QStringList{"The language can be changed once the repair run has ended."});
        QVERIFY(Dialogs().Texts(QStringLiteral("question")).isEmpty());
        QCOMPARE(WithoutMnemonic(frame->menuBar()->actions().at(0)->text()), QStringLiteral("File"));
        QCOMPARE(QString::fromStdWString(m_settings->GetString(kLanguageSection, kLanguageValue, L"")),
                 QString());
        frame->View()->removeEventFilter(&running);
    }

    void systemLanguageChoosesWithoutAStoredChoice_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("language");
        // uiLanguages lists the system's languages in preference order. The first one matched by
        // the language part wins.
        QTest::newRow("French") << QStringList{"fr-FR", "fr"} << "French";
        QTest::newRow("Swiss German") << QStringList{"de-CH"} << "German";
        QTest::newRow("first of ours wins") << QStringList{"es-ES", "de-DE", "fr-FR"} << "German";
        // English counts as one of ours, so it beats a French entry further down the list.
        QTest::newRow("English before French") << QStringList{"en-GB", "fr-FR"} << "English";
        QTest::newRow("none of ours") << QStringList{"es-ES", "it"} << "English";
        QTest::newRow("nothing") << QStringList{} << "English";
        // The language part before '_' counts as well as before '-'.
        QTest::newRow("underscore form") << QStringList{"fr_CA"} << "French";
    }

    void systemLanguageChoosesWithoutAStoredChoice()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, language);
        QCOMPARE(QString::fromStdWString(LanguageForLocales(uiLanguages)), language);
    }

    void firstStartFollowsTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("stored"); // empty: a first start
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("repair");
        // Each row gives LANG for the child, the stored language (empty for a first start), and
        // the File menu title and Repair button text expected.
        QTest::newRow("English system") << "en_US.UTF-8"
                                        << ""
                                        << "File"
                                        << "Repair";
        QTest::newRow("French system") << "fr_FR.UTF-8"
                                       << ""
                                       << "Fichier"
                                       << "R\u00e9parer";
        QTest::newRow("German system") << "de_DE.UTF-8"
                                       << ""
                                       << "Datei"
                                       << "Reparieren";
        QTest::newRow("Spanish system") << "es_ES.UTF-8"
                                        << ""
                                        << "File"
                                        << "Repair";
        QTest::newRow("stored choice wins") << "fr_FR.UTF-8"
                                            << "German"
                                            << "Datei"
                                            << "Reparieren";
    }

    void firstStartFollowsTheSystemLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, stored);
        QFETCH(QString, menu);
        QFETCH(QString, repair);
        if (!stored.isEmpty())
            m_settings->SetString(kLanguageSection, kLanguageValue, stored.toStdWString());
        // Destroying the store writes its values to the file before the child process opens it.
        m_settings.reset(); // written out for the child
        const CChildResult child = RunChild(
            {QStringLiteral("--start"), IniPath(), m_folder->filePath(QStringLiteral("instance.lock"))},
            lang);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.output.section(QLatin1Char('\n'), 2, 3),
                 QStringLiteral("menu=%1\ncaption=%2").arg(menu, repair));
        // The system's language is followed, not stored: a later system change is followed too.
        const CQtSettingsStore after(IniPath());
        // The child must leave the stored language as it found it: still empty on a first start,
        // or the stored choice.
        QCOMPARE(QString::fromStdWString(after.GetString(kLanguageSection, kLanguageValue, L"")), stored);
    }

    // The whole flow with the keyboard alone: add with Ctrl+O, Tab through every control (and out of the
    // list), repair with Ctrl+R, stop with Escape, open the result with Enter, and the candidates and the
    // folder with the context-menu key. Every control has an accessible name on both pages.
    void keyboardAloneAddsRepairsStopsAndOpens()
    {
        // One file at a time, so the first file finishes while the engine holds the second.
        m_settings->SetInt(kRunSection, kFilesAtOnceValue, 1);
        auto frame = StartFrame();
        frame->resize(1000, 600);
        frame->show();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.get()));
        // Lists the visible, named controls that have no accessible name. Names starting with
        // "qt_" belong to Qt's own inner widgets and are skipped.
        const auto everyControlIsNamed = [&frame]
        {
            QStringList unnamed;
            for (QWidget* widget : frame->findChildren<QWidget*>())
            {
                const QString name = widget->objectName();
                const bool control =
                    qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                    qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                    qobject_cast<QProgressBar*>(widget) || qobject_cast<QLabel*>(widget);
                if (!control || !widget->isVisible() || name.isEmpty() ||
                    name.startsWith(QLatin1String("qt_")))
                    continue;
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
                if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed.append(name);
            }
            return unnamed;
        };
        const auto write = [this](const char* name)
        {
            QFile file(m_folder->filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(kOnePagePdf);
            return file.fileName();
        };
        const QString first = write("first.pdf");
        const QString second = write("second.pdf");

        // Ctrl+O takes the queued files as the result of the open dialog.
        Dialogs().QueueOpenFiles({first, second});
        QTest::keyClick(frame.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(frame->View()->FilePaths(), (QStringList{first, second}));
        QCOMPARE(everyControlIsNamed(), QStringList());
        QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("fileCountLabel"))->text(),
                 QStringLiteral("2 files listed"));

        // Tab visits the page from top to bottom, leaves the list after one stop, and reaches the flags.
        frame->findChild<QPushButton*>(QStringLiteral("addButton"))->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int i = 0; i < 10; ++i)
        {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget()->objectName());
        }
        const QStringList expected{"removeButton", "removeAllButton", "filesAtOnceBox", "fileList",
                                   "repairButton", "germanButton",    "frenchButton",   "englishButton",
                                   "addButton",    "removeButton"};
        QCOMPARE(visited, expected);

        // The second file waits in the engine until the stop reaches it.
        std::atomic<int> engineCalls = 0;
        CRepairSetup setup;
        setup.useHelpers = false;
        // The counter is atomic because the engine runs off the calling thread. The second file's
        // call waits in 2 ms steps until stop is requested, then passes the stopped token to the
        // rebuilder. The first file goes straight through.
        setup.engine = [&engineCalls](const std::filesystem::path& source,
                                      const std::filesystem::path& output, IStatusCell* status,
                                      IProgressCell* progress, std::wstring& message, std::stop_token stop)
        {
            if (++engineCalls == 2)
                while (!stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return RunRebuilder(source, output, status, progress, message, stop);
        };
        frame->View()->SetRepairSetup(setup);
        const QString target = m_folder->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        Dialogs().QueueFolder(target);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        // Two calls means the first file is done and the second is held.
        QTRY_COMPARE_WITH_TIMEOUT(engineCalls.load(), 2, 20000);
        QCOMPARE(everyControlIsNamed(), QStringList());
        // Answers yes to the stop question that Escape asks.
        Dialogs().QueueAnswer(true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(Dialogs().Texts(QStringLiteral("question")),
                 QStringList{"Are you sure you want to stop the repair process?"});
        // Waits until the run has ended and its end dialog has been recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!frame->View()->IsRunInProgress() && !Dialogs().Texts("dialog").isEmpty(),
                                 20000);
        QCOMPARE(frame->View()
                     ->findChild<QTextEdit*>(QStringLiteral("captionBox"))
                     ->toPlainText()
                     .section('.', 0, 0),
                 QStringLiteral("The repair run was stopped"));
        QCOMPARE(everyControlIsNamed(), QStringList());

        // A screen reader hears each row's file and verdict.
        CProgressGridWidget* grid = frame->View()->ProgressGrid();
        // The row's accessible text joins the file name and its verdict.
        QCOMPARE(grid->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("first.pdf: Done"));
        QCOMPARE(grid->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("second.pdf: Stopped"));

        // Focus is on the grid's first row: Enter opens the recommended file.
        QCOMPARE(QApplication::focusWidget(), grid);
        Dialogs().ClearRecords();
        QTest::keyClick(grid, Qt::Key_Return);
        // The recommended copy lies in a folder under the target named after the source, holding a
        // file of the same name.
        QCOMPARE(Dialogs().Texts(QStringLiteral("url")),
                 QStringList{QUrl::fromLocalFile(target + "/first.pdf/first.pdf").toString()});

        // The context-menu key (the platform sends it as a keyboard context menu event) lists the
        // candidates, then the folder; the keys choose the folder.
        Dialogs().ClearRecords();
        QStringList offered;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this,
                [&]
                {
                    // Answers the first popup menu it sees, records its items with separators as
                    // "-", and stops polling.
                    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    if (menu == nullptr)
                        return;
                    poll.stop();
                    for (const QAction* action : menu->actions())
                        offered.append(action->isSeparator() ? QStringLiteral("-") : action->text());
                    // Up from an unselected menu lands on the last item, "Open folder". Return
                    // then triggers it.
                    QTest::keyClick(menu, Qt::Key_Up); // from nothing chosen: the last item
                    QTest::keyClick(menu, Qt::Key_Return);
                    if (menu->isVisible())
                        menu->close(); // the test fails below rather than hang
                });
        poll.start();
        // A keyboard context-menu event at the grid's top-left corner. sendEvent delivers it
        // synchronously, so the menu runs inside this call while the poll answers it.
        QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), grid->mapToGlobal(QPoint()));
        QCoreApplication::sendEvent(grid, &fromKeyboard);
        QCOMPARE(offered, (QStringList{"Rebuilt by Sorvane: first.pdf (recommended)", "-", "Open folder"}));
        QCOMPARE(Dialogs().Texts(QStringLiteral("url")),
                 QStringList{QUrl::fromLocalFile(target + "/first.pdf").toString()});

        // Finish closes the program without asking again.
        Dialogs().ClearRecords();
        // Finish closes the frame without a question. QTRY_VERIFY waits for the close to take
        // effect.
        frame->View()->HandleCommand(ViewCommand::kFinish);
        QTRY_VERIFY(!frame->isVisible());
        QVERIFY(Dialogs().Texts(QStringLiteral("question")).isEmpty());
    }

    void closeIsRefusedDuringARun()
    {
        // In German, so the check that Tr differs from English below proves the translated texts
        // were used.
        m_settings->SetString(kLanguageSection, kLanguageValue, L"German");
        auto frame = StartFrame();
        frame->show();
        CRunningViewFilter running;
        frame->View()->installEventFilter(&running);

        // The refused close does not use up this queued yes. It answers the question asked by the
        // second close below, which is why that close succeeds.
        Dialogs().QueueAnswer(true);
        // close() returns false, and the run message is shown instead of the question.
        QVERIFY(!frame->close());
        QCOMPARE(Dialogs().Texts(QStringLiteral("message")),
                 QStringList{Tr(L"A repair run is working: stop it first with Stop or Esc.")});
        QVERIFY(Dialogs().Texts(QStringLiteral("question")).isEmpty());

        // After the run the same close asks first.
        frame->View()->removeEventFilter(&running);
        QVERIFY(frame->close());
        QCOMPARE(Dialogs().Texts(QStringLiteral("question")),
                 QStringList{Tr(L"Do you want to close the software?")});
        QVERIFY(Tr(L"Do you want to close the software?") !=
                QStringLiteral("Do you want to close the software?"));
    }

    void secondInstanceIsRefused_data()
    {
        QTest::addColumn<QString>("holder"); // who holds the lock when the child starts
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<int>("windows");
        // The refusal text ends with a space, and it is the same in every language.
        const QString refusal = QStringLiteral("Another Instance of Sorvane PDF Repair is running ");
        QTest::newRow("running instance")
            << "this process" << CRepairApp::kExitAnotherInstance << refusal << 0;
        // A lock file left behind by an exited holder does not stop the child.
        QTest::newRow("lock of a dead process") << "dead process" << 0 << "" << 1;
        QTest::newRow("nobody") << "nobody" << 0 << "" << 1;
    }

    void secondInstanceIsRefused()
    {
        QFETCH(QString, holder);
        QFETCH(int, exitCode);
        QFETCH(QString, messages);
        QFETCH(int, windows);
        const QString lockPath = m_folder->filePath(QStringLiteral("instance.lock"));
        // The refusal is English whatever the language.
        m_settings->SetString(kLanguageSection, kLanguageValue, L"German");

        // Created in every row but acquired only for "this process". It stays alive, holding the
        // lock, until the child has run.
        CSingleInstance first(lockPath);
        if (holder == QLatin1String("this process"))
            QVERIFY(first.TryAcquire());
        if (holder == QLatin1String("dead process"))
        {
            // The child exits without releasing the lock, so the lock file is still on disk.
            QCOMPARE(RunChild({QStringLiteral("--take-lock-and-die"), lockPath}).exitCode, 0);
            QVERIFY(QFile::exists(lockPath));
        }

        const CChildResult child = RunChild({QStringLiteral("--start"), IniPath(), lockPath});
        QCOMPARE(child.exitCode, exitCode);
        // section(0, 1) drops the trailing newline, so one is added back before comparing with the
        // two lines of "messages" and "windows".
        QCOMPARE(child.output.section(QLatin1Char('\n'), 0, 1) + QLatin1Char('\n'),
                 QStringLiteral("messages=%1\nwindows=%2\n").arg(messages).arg(windows));
    }

    void defaultLockIsInTheUsersRuntimeFolder()
    {
        QTemporaryDir runtime;
        // Owner-only permissions, as such a runtime folder is expected to have.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // The path is read while XDG_RUNTIME_DIR points at the temporary folder. The old value is
        // restored before the comparison, so a failing comparison does not leave the environment
        // changed for later tests.
        const QString path = CSingleInstance::DefaultLockPath();
        if (saved.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(path, runtime.filePath(QStringLiteral("sorvane-pdf-repair.lock")));
    }
};

namespace
{

// Child: a start of the program with the given settings file and lock, dialogs scripted; prints the
// messages shown and the number of visible windows.
int StartChild(const QString& iniPath, const QString& lockPath)
{
    // Uses the parent's settings file and lock. Scripted dialogs make any message a recorded text
    // instead of a window.
    CQtSettingsStore settings(iniPath);
    CSingleInstance guard(lockPath);
    CDialogService::Instance().SetScripted(true);
    CRepairApp app(settings, guard);
    // Queued before Run, so the first pass of Run's event loop ends it with 0 once start-up is
    // over.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    const int code = app.Run();
    // Counts only top-level windows that are visible after Run returns.
    int windows = 0;
    for (const QWidget* window : QApplication::topLevelWidgets())
        windows += window->isVisible() ? 1 : 0;
    const CMainFrame* frame = app.MainFrame();
    std::printf(
        "messages=%s\nwindows=%d\nmenu=%s\ncaption=%s\n",
        qPrintable(CDialogService::Instance().Texts(QStringLiteral("message")).join(QLatin1Char('|'))),
        windows, frame ? qPrintable(WithoutMnemonic(frame->menuBar()->actions().at(0)->text())) : "",
        frame ? qPrintable(
                    WithoutMnemonic(frame->findChild<QPushButton*>(QStringLiteral("repairButton"))->text()))
              : "");
    return code;
}

// Child: takes the lock and ends without releasing it, as a crashed program would.
int TakeLockAndDie(const QString& lockPath)
{
    // Allocated and never deleted, so the guard's destructor never runs and cannot release the
    // lock.
    auto* guard = new CSingleInstance(lockPath);
    // Exit code 2 when the lock cannot be taken. The parent expects 0.
    if (!guard->TryAcquire())
        return 2;
    // _Exit skips the normal flushing of stdio, so output is flushed first.
    std::fflush(stdout);
    // Ends without running destructors or exit handlers, leaving the lock file as a crashed
    // program would.
    std::_Exit(0);
}

} // namespace

// One binary serves both as the test runner and as the children it starts. The argument count and
// the first argument decide which. Any other arguments go to QTest.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Without native dialogs, QFileDialog is Qt's widget dialog. Its buttons and labels can then
    // be found as the active modal widget's children and are translated by Qt.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const QStringList arguments = QApplication::arguments();
    // Child of RunChild: settings path and lock path follow "--start".
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--start"))
        return StartChild(arguments.at(2), arguments.at(3));
    // Child that takes the lock and exits without releasing it.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--take-lock-and-die"))
        return TakeLockAndDie(arguments.at(2));
    CFrameTest test;
    // Runs every private slot of CFrameTest, with init and cleanup around each.
    return QTest::qExec(&test, argc, argv);
}

#include "frame_test.moc"
