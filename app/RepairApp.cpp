#include "RepairApp.h"

#include "AboutDlg.h"
#include "DialogService.h"
#include "MainFrame.h"
#include "QtSettingsStore.h"
#include "SettingsStore.h"
#include "SingleInstance.h"
#include "TextTable.h"
#include "Translate.h"

#include <QApplication>
#include <QIcon>

CRepairApp::CRepairApp()
    : m_ownSettings(std::make_unique<CQtSettingsStore>()), m_ownGuard(std::make_unique<CSingleInstance>()),
      m_settings(*m_ownSettings), m_guard(*m_ownGuard)
{
}

CRepairApp::CRepairApp(ISettingsStore& settings, CSingleInstance& guard)
    : m_settings(settings), m_guard(guard)
{
}

CRepairApp::~CRepairApp() = default;

bool CRepairApp::Start()
{
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QStringLiteral("sorvane-pdf-repair"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/frame/sorvane-pdf-repair.svg")));

    if (!m_guard.TryAcquire())
    {
        // Before the text tables exist, so always in English.
        CDialogService::Instance().ShowMessage(
            nullptr, QStringLiteral("Another Instance of Sorvane PDF Repair is running "));
        return false;
    }

    // The stored choice, or on a first start the system's language when it is one of ours. Qt's own
    // texts (standard buttons, file dialogs) follow; without Qt's translations installed they stay
    // English.
    UseLanguage(StartLanguage(m_settings));

    m_mainFrame = std::make_unique<CMainFrame>(m_settings);
    QObject::connect(m_mainFrame.get(), &CMainFrame::aboutRequested, m_mainFrame.get(),
                     [this] { ShowAbout(); });
    m_mainFrame->showMaximized();
    return true;
}

int CRepairApp::Run()
{
    if (!Start())
        return kExitAnotherInstance;
    return QApplication::exec();
}

void CRepairApp::ShowAbout()
{
    CAboutDlg about(m_mainFrame.get());
    CDialogService::Instance().Exec(about);
}
