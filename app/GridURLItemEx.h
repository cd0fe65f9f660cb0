#pragma once
#include <QString>
#include <QTableWidgetItem>

#include "ProgressGrid.h" // the batch run's cell interfaces

// Column "Target file name" of the progress grid: the output folder of a repaired file, drawn as a
// link; a left click on it opens the link target with the desktop's default handler. The grid owns
// the item.
class CBCGPGridURLItemEx : public QTableWidgetItem, public ILinkCell
{
public:
    static constexpr int kType = QTableWidgetItem::UserType + 3;

    CBCGPGridURLItemEx();

    void SetLink(const QString& text, const QString& target);
    void SetTextColour(CRgb colour) override;
    void SetText(const std::wstring& text) override;
    void SetLinkTarget(const std::wstring& target) override;
    void SetReadOnly() override;
    QString LinkTarget() const { return m_linkTarget; }
    // Opens the link target; false when there is none (the click is then not handled).
    bool Activate() const;

private:
    QString m_linkTarget;
};
