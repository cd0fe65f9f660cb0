#include "DialogService.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

CDialogService& CDialogService::Instance()
{
    static CDialogService service;
    return service;
}

QString CDialogService::Caption()
{
    return QStringLiteral("Sorvane PDF Repair");
}

void CDialogService::ShowMessage(QWidget* parent, const QString& text)
{
    m_records.append({QStringLiteral("message"), text});
    if (m_scripted)
        return;
    QMessageBox::information(parent, Caption(), text, QMessageBox::Ok);
}

bool CDialogService::AskYesNo(QWidget* parent, const QString& text)
{
    m_records.append({QStringLiteral("question"), text});
    if (m_scripted)
    {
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
    m_records.append({QStringLiteral("openFiles"), title});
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

QString CDialogService::GetExistingDirectory(QWidget* parent, const QString& title)
{
    m_records.append({QStringLiteral("folder"), title});
    if (m_scripted)
    {
        if (m_folders.empty())
            return {};
        QString folder = m_folders.front();
        m_folders.pop_front();
        return folder;
    }
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

int CDialogService::Exec(QDialog& dialog)
{
    m_records.append({QStringLiteral("dialog"), dialog.objectName()});
    if (m_scripted)
    {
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

void CDialogService::OpenUrl(const QUrl& url)
{
    m_records.append({QStringLiteral("url"), url.toString()});
    if (m_scripted)
        return;
    QDesktopServices::openUrl(url);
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

void CDialogService::ClearRecords()
{
    m_records.clear();
}

void CDialogService::ClearQueues()
{
    m_answers.clear();
    m_openFiles.clear();
    m_folders.clear();
    m_dialogResults.clear();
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
    const QPixmap picture = widget->grab();
    QPainter painter(printer);
    const QRect page = painter.viewport();
    QSize size = picture.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), picture);
}

} // namespace

void CDialogService::PrintWidget(QWidget* widget, bool preview)
{
    m_records.append({QStringLiteral("print"), widget->objectName()});
    if (m_scripted)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (preview)
    {
        QPrintPreviewDialog dialog(&printer, widget);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                         [widget](QPrinter* target) { PaintWidgetOnPrinter(widget, target); });
        dialog.exec();
        return;
    }
    QPrintDialog dialog(&printer, widget);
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
    ok->setIcon(QIcon());
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return buttons;
}
