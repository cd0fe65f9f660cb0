#pragma once
#include <QDialog>

class QLabel;

// The About box: banner, the product name in bold, the version lines with the notice naming the
// licence, and two blue links to pages that ship with the program: the help page in the current
// language and the licence. Every link opens through CDialogService::OpenLocalPath. Show it with
// CDialogService::Instance().Exec(dialog).
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_versionLines = nullptr; // object name "versionLines"
    // Links: object names "helpLink", "licenceLink"; the name "nameLabel".
};
