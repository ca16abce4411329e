// Information queries on the functions of a loaded directory.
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
    FunctionType GetFunctionType(int function) const;
    std::string GetFunctionTypeString(int function) const;
    IonMode GetIonMode(int function) const;
    std::string GetIonModeString(int function) const;
    DataType GetDataType(int function) const;
    void GetAcquisitionTimeRange(int function, float& start, float& end) const;
    void GetAcquisitionMassRange(int function, float& low, float& high) const;
    int GetScansInFunction(int function) const;
    bool GetIsContinuumFunction(int function) const;

  private:
    FunctionType FunctionStringToFunctionType(const std::string& name) const;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif
