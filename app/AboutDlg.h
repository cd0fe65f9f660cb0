#pragma once
#include <QDialog>

class ISettingsStore;
class QLabel;

// The About box: banner, the product name in bold, the version lines with the maker's notice, and
// three blue links (home page, sales mail, support mail). The links and the notice come from the
// settings (ProductLinks.h); every link opens through CDialogService::OpenUrl. Show it with
// CDialogService::Instance().Exec(dialog).
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(const ISettingsStore& settings, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const ISettingsStore& m_settings;
    QLabel* m_versionLines = nullptr; // object name "versionLines"
    // Links: object names "homePageLink", "salesLink", "supportLink"; the name "nameLabel".
};
