/*
 * Pumps the host's pending dispatches, then returns whether a stop was requested.
 */
#include "RunHost.h"

#include <cassert>

bool PumpAndCheckStop(void* pollData, int /*reserved*/)
{
    assert(pollData != nullptr);
    auto* host = static_cast<CRunHost*>(pollData);
    host->DispatchPending();
    return host->m_stopRequested;
}
