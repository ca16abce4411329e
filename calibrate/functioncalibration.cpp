// Placeholder: parsing and evaluation land with the calibration work.
#include "calibrate/functioncalibration.h"

namespace vessandor_calibrate_version_1 {

HeaderValueSource::~HeaderValueSource() {}
FunctionCalibration::FunctionCalibration() : m_data(new CalibrationData()) {}
FunctionCalibration::FunctionCalibration(const FunctionCalibration& other)
    : m_data(new CalibrationData(*other.m_data)) {}
FunctionCalibration& FunctionCalibration::operator=(const FunctionCalibration& other) {
    *m_data = *other.m_data;
    return *this;
}
FunctionCalibration::~FunctionCalibration() {}
int FunctionCalibration::parseFunction(const char*, const HeaderValueSource*) {
    return 0;
}
int FunctionCalibration::parseModification(const char*) {
    return 0;
}
int FunctionCalibration::parseCovariance(const char*) {
    return 0;
}
void FunctionCalibration::setStandardDeviation(double value) {
    m_data->standardDeviation = value;
}
float FunctionCalibration::calibrate(float mass) const {
    return mass;
}
std::string FunctionCalibration::formatText() const {
    return std::string();
}
void FunctionCalibration::setLinearCoefficient(double c1) {
    m_data->coefficients[1] = c1;
}

}  // namespace vessandor_calibrate_version_1
