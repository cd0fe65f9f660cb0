/*
 * A table cell that takes its link target as a filesystem path and keeps it as a QString beside
 * its shown text. A non-empty target underlines the text and becomes the tooltip. Activate passes
 * the target to CDialogService::OpenLocalPath.
 */
#include "LinkCell.h"

#include "DialogService.h"
#include "Translate.h"

#include <QFile>

CLinkCell::CLinkCell() : QTableWidgetItem(kType)
{
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CLinkCell::SetLink(const QString& text, const QString& target)
{
    setText(text);
    // QFile::encodeName gives the local 8-bit file-name bytes, which SetLinkTarget decodes back
    // with QFile::decodeName.
    SetLinkTarget(std::filesystem::path(QFile::encodeName(target).toStdString()));
}

void CLinkCell::SetTextColour(CRgb colour)
{
    setForeground(QColor(colour.r, colour.g, colour.b));
}

void CLinkCell::SetText(const std::wstring& text)
{
    setText(QString::fromStdWString(text));
}

void CLinkCell::SetLinkTarget(const std::filesystem::path& target)
{
    m_linkTarget = QFile::decodeName(QByteArray::fromStdString(target.native()));
    QFont linkFont = font();
    // An empty target removes the underline, so the cell reads as plain text.
    linkFont.setUnderline(!m_linkTarget.isEmpty());
    setFont(linkFont);
    setToolTip(m_linkTarget);
}

void CLinkCell::SetReadOnly()
{
    setFlags(flags() & ~Qt::ItemIsEditable);
}

void CLinkCell::SetLabelKey(const wchar_t* key)
{
    setText(Tr(key));
}

bool CLinkCell::Activate(QWidget* parent) const
{
    // With no target nothing happens and the caller gets false.
    if (m_linkTarget.isEmpty())
        return false;
    CDialogService::Instance().OpenLocalPath(parent, m_linkTarget);
    return true;
}
