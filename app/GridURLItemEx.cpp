/*
 * A table cell that keeps a link target beside its shown text. A non-empty target underlines the
 * text and becomes the tooltip. Activate passes the target to CDialogService::OpenLocalPath, which
 * offers a fallback when nothing opens it.
 */
#include "GridURLItemEx.h"

#include "DialogService.h"
#include "Translate.h"

CBCGPGridURLItemEx::CBCGPGridURLItemEx() : QTableWidgetItem(kType)
{
    // Enabled and selectable only, so the cell cannot be edited in place.
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

void CBCGPGridURLItemEx::SetLink(const QString& text, const QString& target)
{
    setText(text);
    SetLinkTarget(target.toStdWString());
}

void CBCGPGridURLItemEx::SetTextColour(CRgb colour)
{
    setForeground(QColor(colour.r, colour.g, colour.b));
}

void CBCGPGridURLItemEx::SetText(const std::wstring& text)
{
    setText(QString::fromStdWString(text));
}

void CBCGPGridURLItemEx::SetLinkTarget(const std::wstring& target)
{
    m_linkTarget = QString::fromStdWString(target);
    QFont linkFont = font();
    // An empty target removes the underline again, so the cell reads as plain text.
    linkFont.setUnderline(!m_linkTarget.isEmpty());
    setFont(linkFont);
    setToolTip(m_linkTarget);
}

void CBCGPGridURLItemEx::SetReadOnly()
{
    setFlags(flags() & ~Qt::ItemIsEditable);
}

void CBCGPGridURLItemEx::SetLabelKey(const wchar_t* key)
{
    setText(Tr(key));
}

bool CBCGPGridURLItemEx::Activate(QWidget* parent) const
{
    // With no target nothing happens and the caller gets false.
    if (m_linkTarget.isEmpty())
        return false;
    CDialogService::Instance().OpenLocalPath(parent, m_linkTarget);
    return true;
}
