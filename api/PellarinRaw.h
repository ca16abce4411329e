// Umbrella header: every public class of the library.
#ifndef PELLARINRAW_H
#define PELLARINRAW_H

#include "PellarinRawExport.h"
#include "PellarinRawTypes.h"
#include "PellarinRawException.h"
#include "PellarinRawDataFile.h"
#include "PellarinRawInfo.h"
#include "PellarinRawScanReader.h"
#include "PellarinRawPeakPicker.h"
#include "PellarinRawSpectrumBlockReader.h"
#include "PellarinRawChromatogramReader.h"
#include "PellarinRawScanStatsReader.h"
#include "PellarinRawTraceReader.h"
#include "PellarinRawMetaDataKeys.h"
#include "PellarinRawFollower.h"
#include "PellarinRawLog.h"

#endif
