#pragma once
#include "RepairPipeline.h"

class CRunHost;

// The batch run, driven by the host's two posted messages. PrepareRepairRun (message 1125) rebuilds
// the grid, one pending row per listed file; the host then posts message 1126, whose handler calls
// RepairRun. RepairRun walks the rows: per row it empties the workspace, notices a stop (the rows
// left keep their pending look) and calls RepairRow. At the end it removes the workspace, switches
// the buttons, shows the completion notice once (saying how many files were repaired) and puts the
// host into its completed state. The host hears of each file as it starts and ends (RunHost.h).
//
// setup.workspace is ignored: each run makes its own private scratch folder under the system's
// temporary location and removes it at the end. Nothing here throws except on allocation failure.

void PrepareRepairRun(CRunHost& host);
// One result per grid row, in row order; rows left by a stop or without cells are NotStarted.
std::vector<FileResult> RepairRun(CRunHost& host, const CRepairSetup& setup);
