#pragma once
#include <memory>

class CMainFrame;
class CSingleInstance;
class ISettingsStore;

// The application object: starts the program in order (single-instance guard, text tables, main
// window) and runs the event loop. It owns the main window; the settings store and the guard are its
// own unless given (tests give both). A QApplication must exist before it. Nothing here throws except
// on allocation.
class CRepairApp
{
public:
    CRepairApp(); // the user's settings and the per-user guard
    CRepairApp(ISettingsStore& settings, CSingleInstance& guard);
    ~CRepairApp();

    // Everything before the event loop. True when the main window is up; false when another instance
    // runs (the user has been told, in English) and the process is to end.
    bool Start();
    // Start, then the event loop; the process's exit code.
    int Run();

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }

    static constexpr int kExitAnotherInstance = 1;

private:
    void ShowAbout();

    std::unique_ptr<ISettingsStore> m_ownSettings;
    std::unique_ptr<CSingleInstance> m_ownGuard;
    ISettingsStore& m_settings;
    CSingleInstance& m_guard;
    std::unique_ptr<CMainFrame> m_mainFrame;
};
