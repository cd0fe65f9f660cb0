#pragma once
#include <QString>
#include <QTableWidgetItem>

#include "ProgressGrid.h" // the batch run's cell interfaces

class QWidget;

// Column "Target file name" of the progress grid: a link to the recommended file of a repaired source.
// Once the file's result is known it reads as what the file is ("Repaired copy"), the file's name being
// in the tooltip, so that links stay apart in a narrow window. A left click opens the link target with
// the desktop's default handler, or says that none is set up. The grid owns the item.
class CLinkCell : public QTableWidgetItem, public ILinkCell
{
public:
    static constexpr int kType = QTableWidgetItem::UserType + 3;

    CLinkCell();

    void SetLink(const QString& text, const QString& target);
    void SetTextColour(CRgb colour) override;
    void SetText(const std::wstring& text) override;
    void SetLinkTarget(const std::filesystem::path& target) override;
    void SetReadOnly() override;
    // Shows the translation of that key of the text table, now and after each language switch.
    void SetLabelKey(const wchar_t* key);
    QString LinkTarget() const { return m_linkTarget; }
    // Opens the link target; false when there is none (the click is then not handled). Messages go
    // over parent.
    bool Activate(QWidget* parent) const;

private:
    QString m_linkTarget;
};
