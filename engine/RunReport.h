#pragma once
#include "RepairCells.h"

#include <functional>
#include <stop_token>
#include <string>
#include <utility>

// What one repair shows and whether it is asked to stop, shared by the pieces of the engine (the cookie
// they all carry). The cells are not owned and may be null. Progress is shown per phase: each phase
// starts from 0 and shows each new percentage once. Nothing here throws but the cells themselves.
class CRunReport
{
public:
    void Attach(IStatusCell* status, IProgressCell* progress, std::stop_token stop,
                std::function<void()> onStopCheck)
    {
        m_status = status;
        m_progress = progress;
        m_stop = std::move(stop);
        m_onStopCheck = std::move(onStopCheck);
    }

    bool StopRequested()
    {
        if (m_onStopCheck)
            m_onStopCheck();
        return m_stop.stop_requested();
    }

    void SetColour(CRgb colour)
    {
        if (m_status != nullptr)
            m_status->SetTextColour(colour);
    }

    // The English key of the text table; the edge translates it.
    void SetStatus(const std::wstring& key)
    {
        if (m_status != nullptr)
            m_status->SetText(key);
    }

    void StartProgressPhase() { m_lastShown = 0; }

    void ShowProgress(int percentage)
    {
        if (percentage == m_lastShown)
            return;
        if (m_progress != nullptr)
            m_progress->SetValue(percentage);
        m_lastShown = percentage;
    }

private:
    IStatusCell* m_status = nullptr;
    IProgressCell* m_progress = nullptr;
    std::stop_token m_stop;
    std::function<void()> m_onStopCheck;
    int m_lastShown = 0;
};
