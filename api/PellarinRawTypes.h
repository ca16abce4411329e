// Public enumerations of the function descriptors.
#ifndef PELLARINRAW_TYPES_H
#define PELLARINRAW_TYPES_H

namespace Corlane {
namespace Lib {
namespace PellarinRaw {

// What GetFunctionType returns. Values 0 to 19 stand for the type names of codes 0 to 19;
// every other type (the twelve "KTR ..." and "QUAD AUTO DAU" types included) is Other (32).
enum FunctionType {
    MS = 0,
    SIR = 1,
    DLY = 2,
    CAT = 3,
    OFF = 4,
    PAR = 5,
    MSMS = 6,
    NL = 7,
    NG = 8,
    MRM = 9,
    Q1F = 10,
    MS2 = 11,
    DAD = 12,
    TOF = 13,
    PSD = 14,
    TOFS = 15,
    TOFD = 16,
    MTOF = 17,
    TOF_MS = 18,
    TOF_P = 19,
    Other = 32
};

// The ion mode code of a descriptor, in the order of its names "EI+" ... "LD-". GetIonMode also
// returns the unnamed codes 14 to 31 as stored, hence the fixed underlying type.
enum IonMode : int {
    EI_Plus = 0,
    EI_Minus = 1,
    CI_Plus = 2,
    CI_Minus = 3,
    FB_Plus = 4,
    FB_Minus = 5,
    TS_Plus = 6,
    TS_Minus = 7,
    ES_Plus = 8,
    ES_Minus = 9,
    AI_Plus = 10,
    AI_Minus = 11,
    LD_Plus = 12,
    LD_Minus = 13
};

// How the scan records of a function are packed (docs/file-format.md). 10 is not supported.
enum DataType {
    DataType0 = 0,
    DataType1 = 1,
    DataType2 = 2,
    DataType3 = 3,
    DataType4 = 4,
    DataType5 = 5,
    DataType6 = 6,
    DataType7 = 7,
    DataType8 = 8,
    DataType9 = 9,
    DataType10 = 10,
    DataType11 = 11,
    DataType12 = 12,
    DataType13 = 13
};

// Value type of an extended statistic.
enum StatsValueType {
    StatsChar = 0,
    StatsShort = 1,
    StatsInt = 2,
    StatsFloat = 3,
    StatsDouble = 4,
    StatsString = 5
};

}  // namespace PellarinRaw
}  // namespace Lib
}  // namespace Corlane

#endif
