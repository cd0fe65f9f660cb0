/*
 * Routes every modal interaction and desktop hand-off through one process-wide object. Each public
 * call first appends a Record of its kind. It then either shows the real Qt dialog or, in scripted
 * mode, pops the next queued answer of its own kind, with a fixed default when that queue is
 * empty. Queues are separate, so answer order matters only within a kind. OpenLocalPath builds on
 * OpenUrl and AskChoice, so a failed open records a url and then a choice.
 */
#include "DialogService.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

#include "Translate.h"

CDialogService& CDialogService::Instance()
{
    // A function-local static, built on first use and kept until the program exits.
    static CDialogService service;
    return service;
}

QString CDialogService::Caption()
{
    return QStringLiteral("Sorvane PDF Repair");
}

void CDialogService::ShowMessage(QWidget* parent, const QString& text)
{
    // Recorded before the scripted check, so tests see the call whether or not a box is shown.
    m_records.append({QStringLiteral("message"), text, {}});
    if (m_scripted)
        return;
    QMessageBox::information(parent, Caption(), text, QMessageBox::Ok);
}

bool CDialogService::AskYesNo(QWidget* parent, const QString& text)
{
    m_records.append({QStringLiteral("question"), text, {}});
    if (m_scripted)
    {
        // With no queued answer the result is No.
        if (m_answers.empty())
            return false;
        const bool yes = m_answers.front();
        m_answers.pop_front();
        return yes;
    }
    return QMessageBox::question(parent, Caption(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QStringList CDialogService::GetOpenFileNames(QWidget* parent, const QString& title, const QString& filter)
{
    m_records.append({QStringLiteral("openFiles"), title, {}});
    if (m_scripted)
    {
        if (m_openFiles.empty())
            return {};
        QStringList files = m_openFiles.front();
        m_openFiles.pop_front();
        return files;
    }
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

int CDialogService::AskChoice(QWidget* parent, const QString& text, const QStringList& buttons)
{
    m_records.append({QStringLiteral("choice"), text, buttons});
    // The last button's index is also the answer when nothing is queued or the box is closed
    // otherwise; for an empty list it is -1.
    const int last = static_cast<int>(buttons.size()) - 1;
    if (m_scripted)
    {
        if (m_choices.empty())
            return last;
        const int index = m_choices.front();
        m_choices.pop_front();
        // A queued index is returned as given, without checking it against the number of buttons.
        return index;
    }
    const std::unique_ptr<QMessageBox> box = MakeChoiceBox(parent, text, buttons);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // clickedButton is null when the box closes without a button press; each button carries its
    // own index in the choiceIndex property set by MakeChoiceBox.
    return clicked ? clicked->property("choiceIndex").toInt() : last;
}

std::unique_ptr<QMessageBox> CDialogService::MakeChoiceBox(QWidget* parent, const QString& text,
                                                           const QStringList& buttons)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, Caption(), text, QMessageBox::NoButton,
                                             parent);
    box->setObjectName(QStringLiteral("choiceBox"));
    // A path is easier to select than to retype.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QAbstractButton* close = nullptr;
    for (qsizetype i = 0; i < buttons.size(); ++i)
    {
        // All buttons but the last are action buttons; the last takes the reject role and is what
        // close points at after the loop, so Escape picks it. For A, B, Close the indexes are 0,
        // 1, 2 and Escape yields 2.
        close = box->addButton(buttons[i],
                               i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        close->setProperty("choiceIndex", static_cast<int>(i));
    }
    box->setEscapeButton(close);
    return box;
}

CDialogService::CChoice CDialogService::NoHandlerChoice(const QString& path)
{
    CChoice choice;
    choice.text =
        TrFormat(L"No program on this computer is set up to open\n%1", {QDir::toNativeSeparators(path)});
    // A folder gets only Copy path and Close, two buttons instead of three.
    if (!QFileInfo(path).isDir())
        choice.buttons.append(Tr(L"Open folder"));
    choice.buttons.append(Tr(L"Copy path"));
    choice.buttons.append(Tr(L"Close"));
    return choice;
}

QString CDialogService::GetExistingDirectory(QWidget* parent, const QString& title,
                                             const QString& startFolder)
{
    m_records.append({QStringLiteral("folder"), title, {startFolder}});
    if (m_scripted)
    {
        if (m_folders.empty())
            return {};
        QString folder = m_folders.front();
        m_folders.pop_front();
        return folder;
    }
    return QFileDialog::getExistingDirectory(
        parent, title, QFileInfo(startFolder).isDir() ? startFolder : QString(), QFileDialog::ShowDirsOnly);
}

int CDialogService::Exec(QDialog& dialog)
{
    m_records.append({QStringLiteral("dialog"), dialog.objectName(), {}});
    if (m_scripted)
    {
        // Rejected when no result is queued.
        int result = QDialog::Rejected;
        if (!m_dialogResults.empty())
        {
            result = m_dialogResults.front();
            m_dialogResults.pop_front();
        }
        return result;
    }
    return dialog.exec();
}

bool CDialogService::OpenUrl(const QUrl& url)
{
    m_records.append({QStringLiteral("url"), url.toString(), {}});
    if (m_scripted)
    {
        // In scripted mode a link counts as opened unless false was queued.
        if (m_urlResults.empty())
            return true;
        const bool opened = m_urlResults.front();
        m_urlResults.pop_front();
        return opened;
    }
    return QDesktopServices::openUrl(url);
}

void CDialogService::OpenLocalPath(QWidget* parent, const QString& path)
{
    if (OpenUrl(QUrl::fromLocalFile(path)))
        return;
    // On a desktop without a program for this kind of file the desktop only complains on stderr; the
    // user gets the path to take elsewhere, and for a file the folder that holds it.
    const QString shown = QDir::toNativeSeparators(path);
    const CChoice offer = NoHandlerChoice(path);
    // The button count tells which case NoHandlerChoice chose: three for a file (Open folder, Copy
    // path, Close), two for a folder (Copy path, Close).
    const bool isFile = offer.buttons.size() == 3;
    const int choice = AskChoice(parent, offer.text, offer.buttons);
    const int openFolder = isFile ? 0 : -1;
    const int copyPath = isFile ? 1 : 0;
    // For a folder openFolder is -1, which no button has, and Close does nothing in either case.
    // The folder of a file is opened by calling this method again; if that also fails, only Copy
    // path and Close are offered, so the recursion stops there.
    if (choice == openFolder)
        OpenLocalPath(parent, QFileInfo(path).absolutePath());
    else if (choice == copyPath)
        QGuiApplication::clipboard()->setText(shown);
}

void CDialogService::SetScripted(bool scripted)
{
    m_scripted = scripted;
}

void CDialogService::QueueAnswer(bool yes)
{
    m_answers.push_back(yes);
}

void CDialogService::QueueOpenFiles(const QStringList& files)
{
    m_openFiles.push_back(files);
}

void CDialogService::QueueFolder(const QString& folder)
{
    m_folders.push_back(folder);
}

void CDialogService::QueueDialogResult(int result)
{
    m_dialogResults.push_back(result);
}

void CDialogService::QueueChoice(int index)
{
    m_choices.push_back(index);
}

void CDialogService::QueueUrlResult(bool opened)
{
    m_urlResults.push_back(opened);
}

void CDialogService::ClearRecords()
{
    m_records.clear();
}

void CDialogService::ClearQueues()
{
    // Records and the scripted flag are left as they are.
    m_answers.clear();
    m_openFiles.clear();
    m_folders.clear();
    m_dialogResults.clear();
    m_choices.clear();
    m_urlResults.clear();
}

QStringList CDialogService::Texts(const QString& kind) const
{
    QStringList texts;
    for (const Record& record : m_records)
        if (record.kind == kind)
            texts.append(record.text);
    return texts;
}

namespace
{

// The widget's picture, as large as fits the page and keeping its proportions.
void PaintWidgetOnPrinter(QWidget* widget, QPrinter* printer)
{
    // grab renders the widget at its current on-screen size.
    const QPixmap picture = widget->grab();
    QPainter painter(printer);
    const QRect page = painter.viewport();
    QSize size = picture.size();
    // Largest size that fits the page at the same width-to-height ratio; e.g. 800 x 400 on a 4000
    // x 3000 viewport becomes 4000 x 2000, drawn from the top-left.
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), picture);
}

} // namespace

void CDialogService::PrintWidget(QWidget* widget, bool preview)
{
    // Recorded by the widget's object name; in scripted mode nothing is printed.
    m_records.append({QStringLiteral("print"), widget->objectName(), {}});
    if (m_scripted)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (preview)
    {
        QPrintPreviewDialog dialog(&printer, widget);
        // The preview emits paintRequested whenever it needs pages, so the widget is grabbed again
        // on each refresh; the dialog is local and modal, so the lambda runs only during this
        // call.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [widget](QPrinter* target) { PaintWidgetOnPrinter(widget, target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, widget);
    // Only an accepted print dialog paints; cancelling prints nothing.
    if (dialog.exec() == QDialog::Accepted)
        PaintWidgetOnPrinter(widget, &printer);
}

QDialogButtonBox* MakeOkButtonBox(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    buttons->setCenterButtons(true);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    // An empty icon clears any icon the style gives the OK button.
    ok->setIcon(QIcon());
    // Only accepted is connected; the box has no other button.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return buttons;
}
