#pragma once
#include <QStringList>
#include <memory>

class CMainFrame;
class CSingleInstance;
class ISettingsStore;

// The application object: starts the program in order (single-instance guard, text tables, main
// window) and runs the event loop. It owns the main window; the settings store and the guard are its
// own unless given (tests give both). A start while another instance runs hands its files to that
// instance instead of opening a window. A QApplication must exist before it. Nothing here throws
// except on allocation.
class CRepairApp
{
public:
    CRepairApp(); // the user's settings and the per-user guard
    CRepairApp(ISettingsStore& settings, CSingleInstance& guard);
    ~CRepairApp();

    // Everything before the event loop, with the files to list (absolute; ExpandStartPaths). True when
    // the main window is up; false when another instance runs and the process is to end: the files
    // were handed to it (ExitCode() 0) or it could not be reached (the user has been told, in
    // English; ExitCode() kExitAnotherInstance).
    bool Start(const QStringList& files = {});
    // Start, then the event loop; the process's exit code.
    int Run(const QStringList& files = {});
    int ExitCode() const { return m_exitCode; }

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }

    static constexpr int kExitAnotherInstance = 1;

private:
    void ShowAbout();
    // Files from a later start: listed when the list can change, then the window comes to the front.
    void TakeFiles(const QStringList& files);

    std::unique_ptr<ISettingsStore> m_ownSettings;
    std::unique_ptr<CSingleInstance> m_ownGuard;
    ISettingsStore& m_settings;
    CSingleInstance& m_guard;
    std::unique_ptr<CMainFrame> m_mainFrame;
    int m_exitCode = 0;
};
