/*
 * Starts the program and, when another instance already runs, hands it the files instead. Start
 * sets the application's names and icon, then claims the single-instance guard. It then chooses
 * the language, builds and shows the main window, and wires the guard's pathsReceived to
 * TakeFiles. Run calls Start and enters the event loop only when Start brought a window up.
 */
#include "RepairApp.h"

#include "AboutDlg.h"
#include "DialogService.h"
#include "MainFrame.h"
#include "QtSettingsStore.h"
#include "RepairView.h"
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

bool CRepairApp::Start(const QStringList& files)
{
    // Set before any window or dialog exists, so everything created afterwards sees these names
    // and the icon.
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sorvane.PdfRepair"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/frame/sorvane-pdf-repair.svg")));

    // A failed claim means another instance holds the guard. The files go to it if it can be
    // reached; otherwise the user is told and this process ends.
    if (!m_guard.TryAcquire())
    {
        if (m_guard.HandOver(files))
        {
            m_exitCode = 0;
            return false;
        }
        // Before the text tables exist, so always in English.
        CDialogService::Instance().ShowMessage(
            nullptr, QStringLiteral("Another Instance of Sorvane PDF Repair is running "));
        m_exitCode = kExitAnotherInstance;
        return false;
    }

    // The stored choice, or on a first start the system's language when it is one of ours. Qt's own
    // texts (standard buttons, file dialogs) follow; without Qt's translations installed they stay
    // English.
    UseLanguage(StartLanguage(m_settings));

    m_mainFrame = std::make_unique<CMainFrame>(m_settings);
    // The frame is the context object, so the connection goes away with the frame.
    QObject::connect(m_mainFrame.get(), &CMainFrame::aboutRequested, m_mainFrame.get(),
                     [this] { ShowAbout(); });
    m_mainFrame->showMaximized();
    QObject::connect(&m_guard, &CSingleInstance::pathsReceived, m_mainFrame.get(),
                     [this](const QStringList& received) { TakeFiles(received); });
    // Start's files go into the list only after the window is shown.
    if (!files.isEmpty())
        m_mainFrame->View()->AddPaths(files);
    return true;
}

int CRepairApp::Run(const QStringList& files)
{
    // When Start returns false, the event loop never runs; Start has already set the exit code.
    if (!Start(files))
        return m_exitCode;
    return QApplication::exec();
}

void CRepairApp::TakeFiles(const QStringList& files)
{
    CMainFrame& frame = *m_mainFrame;
    // Clearing only the minimized bit keeps a maximized window maximized while it comes back up.
    frame.setWindowState((frame.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    frame.show();
    frame.raise();
    frame.activateWindow();
    // A later start with no files still brings the window to the front.
    if (files.isEmpty())
        return;
    CRepairView& view = *frame.View();
    // During or after a run the list is fixed, so the received files are refused with their count
    // rather than added.
    if (!view.CanEditFileList())
    {
        CDialogService::Instance().ShowMessage(
            &frame, TrFormat(L"%1 file(s) not added: files can be added only before a repair starts.",
                             {QString::number(files.size())}));
        return;
    }
    view.AddPaths(files);
}

void CRepairApp::ShowAbout()
{
    CAboutDlg about(m_mainFrame.get());
    CDialogService::Instance().Exec(about);
}
