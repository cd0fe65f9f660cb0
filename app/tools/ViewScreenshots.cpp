// Writes pictures of the main window, the wizard's two pages and both dialogs in English, French and
// German into a folder, for the documentation: the window in one look per language at 1100 x 700 and,
// in the middle of a run, at 800 x 600. Runs a real repair of a few generated files; dialogs are
// answered by the dialog service's queue. Usage: sorvane-view-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTimer>

#include "AboutDlg.h"
#include "DialogService.h"
#include "DlgCustomMessage.h"
#include "MainFrame.h"
#include "PellaryView.h"
#include "ProgressGridWidget.h"
#include "SettingsStore.h"
#include "TextTable.h"
#include "Translate.h"

namespace
{

const char kOnePage[] = "%PDF-1.4\n"
                        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n";

bool Save(QWidget& widget, const QString& path)
{
    widget.repaint();
    QCoreApplication::processEvents();
    return widget.grab().save(path);
}

struct LanguagePictures
{
    const wchar_t* language;
    const char* tag;
    int look;
    const char* lookName;
};

// Three readable files and one that is no PDF at all.
QStringList WriteSampleFiles(const QString& folder)
{
    QDir().mkpath(folder);
    QStringList files;
    for (const char* name :
         {"Annual report 2025.pdf", "Invoice 1042.pdf", "Scanned contract.pdf", "damaged.pdf"})
    {
        QFile file(folder + "/" + QString::fromLatin1(name));
        file.open(QIODevice::WriteOnly);
        if (QByteArray(name) == "damaged.pdf")
            file.write("not a PDF at all\n");
        else
            for (int copy = 0; copy < 200; ++copy)
                file.write(kOnePage);
        files.append(file.fileName());
    }
    return files;
}

// Every picture of one language; false when one could not be saved.
bool SaveLanguagePictures(const LanguagePictures& entry, const QString& out, const QDir& scratch)
{
    CDialogService& dialogs = CDialogService::Instance();
    CMemorySettingsStore settings;
    settings.SetString(kLanguageSection, kLanguageValue, entry.language);
    settings.SetInt(kWorkspaceSection, kApplicationLookValue, entry.look);
    ProcessTextTable().BuildTextTables(settings);
    InstallQtTranslations(entry.language);
    const QString tag = QString::fromLatin1(entry.tag);
    const QString target = scratch.filePath(tag + "/Repaired");
    QDir().mkpath(target);
    const QStringList files = WriteSampleFiles(scratch.filePath(tag + "/Documents"));
    bool saved = true;

    CMainFrame frame(settings);
    CPellaryView& view = *frame.View();
    CRepairSetup setup;
    setup.useHelpers = false;
    // A picture in the middle of the run: the second file at 37 %.
    int started = 0;
    setup.engine = [&](const std::wstring& source, const std::wstring& output, IStatusCell* status,
                       IProgressCell* progress, std::wstring& message, PollFunction poll, void* pollData)
    {
        if (++started == 2)
        {
            status->SetTextColour(CRgb{0, 0, 255});
            status->SetText(TranslateText(L"Step 2 of 5"));
            progress->SetValue(37);
            saved &= Save(view, out + "/view-running-" + tag + ".png");
            // The same moment in a small window: the hint wraps, the grid keeps the file names.
            frame.resize(800, 600);
            saved &= Save(frame, out + "/main-window-800x600-" + tag + ".png");
            frame.resize(1100, 700);
        }
        return RunVostraEngine(source, output, status, progress, message, poll, pollData);
    };
    view.SetRepairSetup(setup);
    frame.resize(1100, 700);
    frame.show();
    view.AddPaths(files);
    view.findChild<QTableWidget*>("fileList")->selectRow(1);
    saved &= Save(view, out + "/view-files-" + tag + ".png");
    saved &= Save(frame, out + "/main-window-" + QString::fromLatin1(entry.lookName) + "-" + tag + ".png");

    dialogs.QueueFolder(target);
    view.StartRepair();
    while (view.IsRunInProgress() || dialogs.Texts("dialog").isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    dialogs.ClearRecords();
    view.ProgressGrid()->clearSelection();
    saved &= Save(view, out + "/view-progress-" + tag + ".png");

    CDlgCustomMessage completion(&view);
    completion.SetLocation(target + "/");
    completion.show();
    saved &= Save(completion, out + "/dialog-completed-" + tag + ".png");
    completion.hide();

    CAboutDlg about(settings, &view);
    about.show();
    saved &= Save(about, out + "/dialog-about-" + tag + ".png");
    about.hide();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
    {
        fprintf(stderr, "usage: sorvane-view-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // A fixed, readable place for the sample files, so the pictures show tidy paths.
    QDir scratch(QDir::tempPath() + QStringLiteral("/Sorvane demo"));
    scratch.removeRecursively();
    CDialogService::Instance().SetScripted(true);
    const LanguagePictures languages[] = {
        {L"English", "en", 215, "blue"}, {L"French", "fr", 216, "black"}, {L"German", "de", 210, "classic"}};
    bool saved = true;
    for (const LanguagePictures& entry : languages)
        saved &= SaveLanguagePictures(entry, out, scratch);
    scratch.removeRecursively();
    return saved ? 0 : 1;
}
