// Writes pictures of the main window, the wizard's two pages and its dialogs in English, French and
// German into a folder, for the documentation: the window in one look per language at 1100 x 700 and,
// in the middle of a run, at 800 x 600. Runs a real repair of a few generated files; dialogs are
// answered by the dialog service's queue. A second run per language uses the helpers and the
// inspector installed beside this program (qpdf must be on the PATH to make its damaged file): one
// file that only the repairer rescues and one that nothing can read; then the rescued row selected
// and the message shown when no program opens its link. A third run shows every verdict: a rescued
// file, one with a page lost, one lost whole, and one never started because the run was stopped
// before it; then the rescued row selected, with its first page beside the grid; the German window at
// 1024 x 600, and the English verdicts after a live switch to German.
// Started with QT_SCALE_FACTOR=2 it only takes the German verdicts, with the window at its smallest,
// into files ending in -scale2.
// Usage: sorvane-view-screenshots OUTPUT_FOLDER
#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

#include "AboutDlg.h"
#include "DialogService.h"
#include "DlgCustomMessage.h"
#include "LinkCell.h"
#include "MainFrame.h"
#include "ProcessLauncher.h"
#include "ProgressGridWidget.h"
#include "ProgressItem.h"
#include "RepairView.h"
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

void ApplyLanguage(CMemorySettingsStore& settings, const LanguagePictures& entry)
{
    settings.SetString(kLanguageSection, kLanguageValue, entry.language);
    settings.SetInt(kWorkspaceSection, kApplicationLookValue, entry.look);
    ProcessTextTable().BuildTextTables(settings);
    InstallQtTranslations(entry.language);
}

// Two pages of plain text, as an office program would write them.
bool WriteTextPdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("User manual"));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    const QRect area = painter.viewport().adjusted(0, 0, 0, -painter.viewport().height() / 3);
    for (int page = 1; page <= 2; ++page)
    {
        if (page > 1)
            writer.newPage();
        QString text = QStringLiteral("Chapter %1\n\n").arg(page);
        for (int line = 0; line < 12; ++line)
            text += QStringLiteral("Keep the device dry and away from heat. Clean it with a soft cloth. ");
        painter.drawText(area, Qt::TextWordWrap, text);
    }
    return painter.end();
}

// A text PDF whose objects sit in object streams and whose cross-reference stream was cut off, as a
// file written to the end but for its last few hundred bytes: the engine cannot read it, the
// repairer can.
bool WriteRescuableFile(const QString& path)
{
    const QString plain = path + QStringLiteral(".plain");
    const QString packed = path + QStringLiteral(".packed");
    if (!WriteTextPdf(plain))
        return false;
    const int exitCode = QProcess::execute(QStringLiteral("qpdf"),
                                           {QStringLiteral("--object-streams=generate"), plain, packed});
    QFile packedFile(packed);
    if (exitCode != 0 || !packedFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray whole = packedFile.readAll();
    packedFile.remove();
    QFile::remove(plain);
    const qsizetype startxref = whole.lastIndexOf("startxref");
    const qsizetype xref =
        startxref < 0 ? -1 : whole.mid(startxref + 9, 24).trimmed().split('\n')[0].toLongLong();
    if (xref <= 0 || xref >= whole.size() || !whole.mid(xref, 200).contains("/XRef"))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(whole.left(xref)) == xref;
}

// A few hundred bytes that are no PDF at all.
bool WriteLostFile(const QString& path)
{
    QByteArray junk;
    for (int index = 0; index < 400; ++index)
        junk.append(char((index * 73 + 41) % 251));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(junk) == junk.size();
}

// Three pages of text in Helvetica whose second page names a content stream the file does not hold:
// the other two pages read, that one is lost whatever repairs it.
bool WritePageLostFile(const QString& path)
{
    const int pageCount = 3;
    const int fontObject = 3 + 2 * pageCount;
    const int missingObject = 99;
    QList<QByteArray> objects(fontObject + 1);
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (int page = 0; page < pageCount; ++page)
        kids += QByteArray::number(3 + 2 * page) + " 0 R ";
    objects[2] =
        "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>";
    objects[fontObject] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int page = 0; page < pageCount; ++page)
    {
        const int pageObject = 3 + 2 * page;
        const int contentObject = page == 1 ? missingObject : pageObject + 1;
        objects[pageObject] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
            QByteArray::number(fontObject) + " 0 R >> >> /Contents " + QByteArray::number(contentObject) +
            " 0 R >>";
        if (page == 1)
            continue;
        QByteArray content = "BT /F1 24 Tf 72 760 Td (Site survey, part " + QByteArray::number(page + 1) +
                             ") Tj ET\nBT /F1 11 Tf 72 720 Td 14 TL";
        for (int line = 0; line < 20; ++line)
            content += " (Measured the north wall again; the crack has not grown since March.) '";
        content += " ET\n";
        objects[pageObject + 1] =
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets(objects.size(), -1);
    for (int number = 1; number < objects.size(); ++number)
    {
        if (objects[number].isEmpty())
            continue;
        offsets[number] = pdf.size();
        pdf += QByteArray::number(number) + " 0 obj\n" + objects[number] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size()) + "\n0000000000 65535 f \n";
    for (int number = 1; number < objects.size(); ++number)
        pdf += offsets[number] < 0
                   ? QByteArray("0000000000 65535 f \n")
                   : QByteArray::number(offsets[number]).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size()) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size();
}

// The view with the tooltip of the row's status cell drawn where the tooltip window shows it.
bool SaveWithRowToolTip(CRepairView& view, int row, const QString& path)
{
    CProgressGridWidget& grid = *view.ProgressGrid();
    QTableWidgetItem* status = grid.StatusItem(row);
    // Below the row, as a pointer resting on its lower edge shows it, so the row stays in sight.
    const QRect cell = grid.visualItemRect(status);
    QToolTip::showText(grid.viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom())), status->toolTip(),
                       grid.viewport());
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    if (!tip)
        return false;
    const QPixmap back = view.grab();
    const QPoint at = tip->pos() - view.mapToGlobal(QPoint(0, 0));
    const QRect all = QRect(QPoint(0, 0), back.size()).united(QRect(at, tip->size()));
    QPixmap picture(all.size());
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(-all.topLeft(), back);
    painter.drawPixmap(at - all.topLeft(), tip->grab());
    painter.end();
    QToolTip::hideText();
    return picture.save(path);
}

// A run with the helpers and the inspector beside this program: a file only the repairer rescues
// and a lost one; the grid after the run, once plain and once with the rescued row's tooltip.
bool SaveRescuePictures(const LanguagePictures& entry, const QString& out, const QDir& scratch)
{
    CDialogService& dialogs = CDialogService::Instance();
    CMemorySettingsStore settings;
    ApplyLanguage(settings, entry);
    const QString tag = QString::fromLatin1(entry.tag);
    const QString sources = scratch.filePath(tag + "/Rescue");
    const QString target = scratch.filePath(tag + "/Rescued");
    QDir().mkpath(sources);
    QDir().mkpath(target);
    const QStringList files = {sources + "/User manual.pdf", sources + "/Lost scan.pdf"};
    if (!WriteRescuableFile(files[0]) || !WriteLostFile(files[1]))
        return false;

    // No repair setup of its own: the view finds the installed helpers as the program does.
    CMainFrame frame(settings);
    CRepairView& view = *frame.View();
    frame.resize(1100, 700);
    frame.show();
    view.AddPaths(files);
    dialogs.QueueFolder(target);
    view.StartRepair();
    while (view.IsRunInProgress() || dialogs.Texts("dialog").isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    dialogs.ClearRecords();
    view.ProgressGrid()->clearSelection();
    bool saved = Save(view, out + "/view-rescued-" + tag + ".png");
    int rescuedRow = 0;
    while (rescuedRow + 1 < view.ProgressGrid()->rowCount() &&
           !view.ProgressGrid()->SourceItem(rescuedRow)->text().contains("User manual"))
        ++rescuedRow;
    saved &= SaveWithRowToolTip(view, rescuedRow, out + "/view-rescued-tooltip-" + tag + ".png");

    CProgressGridWidget& grid = *view.ProgressGrid();
    // What a click on the link says on a desktop without a PDF viewer.
    const QString link = grid.LinkItem(rescuedRow)->LinkTarget();
    const CDialogService::CChoice offer = CDialogService::NoHandlerChoice(link.isEmpty() ? files[0] : link);
    const std::unique_ptr<QMessageBox> box = CDialogService::MakeChoiceBox(&view, offer.text, offer.buttons);
    box->show();
    saved &= Save(*box, out + "/dialog-no-viewer-" + tag + ".png");
    box->hide();
    return saved;
}

// A run of four files, one after the other, with the helpers and the inspector: one rescued, one with a
// page lost, one lost whole, and one stopped because Stop was answered Yes as the third one finished
// (the run has usually started it by the time the click lands; otherwise it says "Not started"). Then
// the rescued row selected, with its first page in the panel beside the grid.
bool SaveVerdictPictures(const LanguagePictures& entry, const QString& out, const QDir& scratch,
                         bool scaledOnly = false)
{
    CDialogService& dialogs = CDialogService::Instance();
    CMemorySettingsStore settings;
    ApplyLanguage(settings, entry);
    settings.SetInt(kRunSection, kFilesAtOnceValue, 1);
    const QString tag = QString::fromLatin1(entry.tag);
    const QString sources = scratch.filePath(tag + "/Verdicts");
    const QString target = scratch.filePath(tag + "/Judged");
    const QString previews = scratch.filePath(tag + "/Previews");
    for (const QString& folder : {sources, target, previews})
        QDir().mkpath(folder);
    const QStringList files = {sources + "/User manual.pdf", sources + "/Site survey.pdf",
                               sources + "/Lost scan.pdf", sources + "/Price list.pdf"};
    if (!WriteRescuableFile(files[0]) || !WritePageLostFile(files[1]) || !WriteLostFile(files[2]) ||
        !WriteTextPdf(files[3]))
        return false;

    CMainFrame frame(settings);
    CRepairView& view = *frame.View();
    // The installed program's setup, with a folder for the pictures of the recommended files.
    CQtProcessLauncher launcher;
    CRepairSetup setup = CRepairSetup::ForInstalledProgram(settings, launcher);
    setup.previewFolder = previews.toStdWString();
    view.SetRepairSetup(setup);
    frame.resize(1100, 700);
    frame.show();
    view.AddPaths(files);

    if (scaledOnly)
        frame.resize(frame.minimumSize());
    CProgressGridWidget& grid = *view.ProgressGrid();
    const int lastJudgedRow = 2;
    bool stopClicked = false;
    const QMetaObject::Connection stopper =
        QObject::connect(&grid, &QTableWidget::itemChanged,
                         [&](QTableWidgetItem* item)
                         {
                             CProgressItem* progress = grid.ProgressItemAt(lastJudgedRow);
                             if (stopClicked || item->row() != lastJudgedRow || !progress ||
                                 !progress->IsFinished() || grid.StatusItem(lastJudgedRow)->text().isEmpty())
                                 return;
                             stopClicked = true;
                             dialogs.QueueAnswer(true);
                             view.findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
                         });
    dialogs.QueueFolder(target);
    view.StartRepair();
    while (view.IsRunInProgress() || dialogs.Texts("dialog").isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QObject::disconnect(stopper);
    dialogs.ClearRecords();
    grid.clearSelection();
    if (scaledOnly)
        return Save(frame, out + "/main-window-minimum-" + tag + "-scale2.png");
    bool saved = Save(view, out + "/view-verdicts-" + tag + ".png");
    for (int row = 0; row < grid.rowCount(); ++row)
        fprintf(stderr, "%s row %d: %s | %s\n", entry.tag, row, qPrintable(grid.StatusItem(row)->text()),
                qPrintable(grid.ProgressItemAt(row)->DisplayText()));

    if (grid.Preview(0).isNull())
    {
        fprintf(stderr, "no preview for the rescued row (%ls): its picture is left out\n", entry.language);
        return false;
    }
    grid.selectRow(0);
    saved &= Save(view, out + "/view-preview-" + tag + ".png");
    grid.clearSelection();
    if (tag == QLatin1String("de"))
    {
        frame.resize(1024, 600);
        saved &= Save(frame, out + "/main-window-1024x600-de.png");
        frame.resize(1100, 700);
    }
    if (tag == QLatin1String("en"))
    {
        // Finished rows follow a live switch: counts, verdicts, links and the hint.
        frame.SwitchLanguage(QStringLiteral("German"));
        saved &= Save(view, out + "/view-verdicts-en-switched-to-de.png");
    }
    return saved;
}

// Every picture of one language; false when one could not be saved.
bool SaveLanguagePictures(const LanguagePictures& entry, const QString& out, const QDir& scratch)
{
    CDialogService& dialogs = CDialogService::Instance();
    CMemorySettingsStore settings;
    ApplyLanguage(settings, entry);
    const QString tag = QString::fromLatin1(entry.tag);
    const QString target = scratch.filePath(tag + "/Repaired");
    QDir().mkpath(target);
    const QStringList files = WriteSampleFiles(scratch.filePath(tag + "/Documents"));
    bool saved = true;

    CMainFrame frame(settings);
    CRepairView& view = *frame.View();
    CRepairSetup setup;
    setup.useHelpers = false;
    // A picture in the middle of the run: the second file at 37 %. The run works on a thread of its own,
    // so the engine waits there while this thread takes the pictures.
    std::atomic<int> started = 0;
    std::atomic<int> moment = 0; // 1: the engine waits for the pictures, 2: they are taken
    setup.engine = [&](const std::filesystem::path& source, const std::filesystem::path& output,
                       IStatusCell* status, IProgressCell* progress, std::wstring& message,
                       std::stop_token stop)
    {
        if (++started == 2)
        {
            status->SetText(L"Step 2 of 5");
            progress->SetValue(37);
            moment = 1;
            while (moment != 2 && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return RunRebuilder(source, output, status, progress, message, stop);
    };
    view.SetRepairSetup(setup);
    frame.resize(1100, 700);
    frame.show();
    view.AddPaths(files);
    view.findChild<QTableWidget*>("fileList")->selectRow(1);
    saved &= Save(view, out + "/view-files-" + tag + ".png");
    saved &= Save(frame, out + "/main-window-" + QString::fromLatin1(entry.lookName) + "-" + tag + ".png");

    dialogs.QueueFolder(target);
    view.findChild<QSpinBox*>("filesAtOnceBox")->setValue(1);
    view.StartRepair();
    while (view.IsRunInProgress() || dialogs.Texts("dialog").isEmpty())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (moment == 1)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // the step and the bar arrive
            saved &= Save(view, out + "/view-running-" + tag + ".png");
            // The same moment in a small window: the hint wraps, the grid keeps the file names.
            frame.resize(800, 600);
            saved &= Save(frame, out + "/main-window-800x600-" + tag + ".png");
            frame.resize(1100, 700);
            moment = 2;
        }
    }
    dialogs.ClearRecords();
    view.ProgressGrid()->clearSelection();
    saved &= Save(view, out + "/view-progress-" + tag + ".png");

    CDlgCustomMessage completion(&view);
    completion.SetLocation(target + "/");
    completion.show();
    saved &= Save(completion, out + "/dialog-completed-" + tag + ".png");
    completion.hide();

    CAboutDlg about(&view);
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
    if (application.devicePixelRatio() >= 2)
    {
        saved = SaveVerdictPictures(languages[2], out, scratch, true);
        scratch.removeRecursively();
        return saved ? 0 : 1;
    }
    for (const LanguagePictures& entry : languages)
    {
        saved &= SaveLanguagePictures(entry, out, scratch);
        saved &= SaveRescuePictures(entry, out, scratch);
        saved &= SaveVerdictPictures(entry, out, scratch);
    }
    scratch.removeRecursively();
    return saved ? 0 : 1;
}
