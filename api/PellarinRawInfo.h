// Information queries on the functions of a loaded directory. Functions and scans are numbered
// from 0. Every failure throws PellarinRawException and leaves the output arguments untouched:
//   "Inavlid Function Number"  a function number below 0 or not below GetFunctionCount()
//   "Invalid Function Type"    / "Invalid Ion Mode": the descriptor's code has no name
//   "Invalid Scan Number"      time range of a function without scans
//   "Data Cluster Not loaded"  any query on a handle without a directory (made from an empty
//                              path or from another handle without one)
#ifndef PELLARINRAW_INFO_H
#define PELLARINRAW_INFO_H

#include <string>

#include "PellarinRawDataFile.h"
#include "PellarinRawTypes.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

class PLRAW_API PellarinRawInfo : public PellarinRawReader {
  public:
    explicit PellarinRawInfo(PellarinRawReader& reader);
    PellarinRawInfo(PellarinRawInfo& other);
    PellarinRawInfo& operator=(const PellarinRawInfo& other);
    virtual ~PellarinRawInfo();

    int GetFunctionCount() const;
    // The function type; the types without an enumerator of their own ("KTR ...",
    // "QUAD AUTO DAU") give Other.
    FunctionType GetFunctionType(int function) const;
    // "MS", "TOF MS", ...; throws when either the function type or the ion mode has no name.
    std::string GetFunctionTypeString(int function) const;
    // The stored ion mode code, also when it has no name (14 to 31).
    IonMode GetIonMode(int function) const;
    // "ES+", "EI-", ...; throws when either the function type or the ion mode has no name.
    std::string GetIonModeString(int function) const;
    DataType GetDataType(int function) const;
    // Retention times of the first and the last scan (minutes as stored in the scan index).
    void GetAcquisitionTimeRange(int function, float& start, float& end) const;
    // Mass range of the function's segment 0 as its descriptor gives it.
    void GetAcquisitionMassRange(int function, float& low, float& high) const;
    // Scans whose data are complete in the function's data file (trailing scans of a run still
    // being written are not counted); 0 for a function without index or data file.
    int GetScansInFunction(int function) const;
    // Whether the function's scans hold continuum (profile) data, as the first scan's index
    // record says. A function without scans has no continuum data: false, nothing thrown.
    bool GetIsContinuumFunction(int function) const;

  private:
    FunctionType FunctionStringToFunctionType(const std::string& name) const;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif
