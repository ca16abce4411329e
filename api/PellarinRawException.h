// The one exception type that leaves the library. what() is the fixed message of the internal
// error code (see the table in PellarinRawErrors.h); the numeric code is not kept.
#ifndef PELLARINRAW_EXCEPTION_H
#define PELLARINRAW_EXCEPTION_H

#include <exception>
#include <string>

#include "PellarinRawExport.h"

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

class PLRAW_API PellarinRawException : public std::exception {
  public:
    explicit PellarinRawException(std::string message);
    PellarinRawException(const PellarinRawException& other);
    PellarinRawException& operator=(const PellarinRawException& other);
    virtual ~PellarinRawException();
    // Valid while the exception object lives.
    virtual const char* what() const noexcept;

  private:
    std::string m_message;
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif
