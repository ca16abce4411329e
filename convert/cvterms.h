// Every controlled-vocabulary term the mzML writer uses, with its accession and its exact name in
// the PSI-MS ontology (MS:) or the unit ontology (UO:). A test checks each pair of this file
// against the ontology files, so new terms go here and nowhere else.
#ifndef PLRAW_CONVERT_CVTERMS_H
#define PLRAW_CONVERT_CVTERMS_H

namespace plraw_convert {

// Pairs an accession with its name as compile-time constants that other code passes around by
// address, as in Chromatogram::type and valueUnit, where a null unit means that no unit term
// applies. The constants have static storage, so such pointers never dangle. Being constexpr at
// namespace scope, they exist as a separate copy in each source file that includes them: comparing
// addresses, as traceType does with kUnitAbsorbance, holds only for pointers taken in the same
// source file.
struct CvTerm {
    const char* accession;
    const char* name;
};

namespace cv {

// The ontology versions whose terms these are (the cvList names them).
constexpr const char* kPsiMsVersion = "4.1.28";
constexpr const char* kUnitOntologyVersion = "12:10:2011 11:21";

// Spectrum types and attributes.
constexpr CvTerm kMsLevel{"MS:1000511", "ms level"};
constexpr CvTerm kMassSpectrum{"MS:1000294", "mass spectrum"};
constexpr CvTerm kMs1Spectrum{"MS:1000579", "MS1 spectrum"};
constexpr CvTerm kMsnSpectrum{"MS:1000580", "MSn spectrum"};
constexpr CvTerm kSimSpectrum{"MS:1000582", "SIM spectrum"};
constexpr CvTerm kSrmSpectrum{"MS:1000583", "SRM spectrum"};
constexpr CvTerm kPrecursorIonSpectrum{"MS:1000341", "precursor ion spectrum"};
constexpr CvTerm kNeutralGainSpectrum{"MS:1000325", "constant neutral gain spectrum"};
constexpr CvTerm kNeutralLossSpectrum{"MS:1000326", "constant neutral loss spectrum"};
constexpr CvTerm kAbsorptionSpectrum{"MS:1000806", "absorption spectrum"};
// Polarity 0 stands for neither sign: addRunTic falls back to it when the functions in the run's
// TIC disagree.
constexpr CvTerm kPositiveScan{"MS:1000130", "positive scan"};
constexpr CvTerm kNegativeScan{"MS:1000129", "negative scan"};
// A false ScanData::centroided does not prove profile data: prepareSpectrum sets it only on scans
// it picked itself, so the index's continuum flag matters too.
constexpr CvTerm kCentroidSpectrum{"MS:1000127", "centroid spectrum"};
constexpr CvTerm kProfileSpectrum{"MS:1000128", "profile spectrum"};
constexpr CvTerm kTotalIonCurrent{"MS:1000285", "total ion current"};
constexpr CvTerm kBasePeakMz{"MS:1000504", "base peak m/z"};
constexpr CvTerm kBasePeakIntensity{"MS:1000505", "base peak intensity"};
constexpr CvTerm kLowestObservedMz{"MS:1000528", "lowest observed m/z"};
constexpr CvTerm kHighestObservedMz{"MS:1000527", "highest observed m/z"};
constexpr CvTerm kSpectrumTitle{"MS:1000796", "spectrum title"};

// Scans and precursors.
constexpr CvTerm kNoCombination{"MS:1000795", "no combination"};
constexpr CvTerm kScanStartTime{"MS:1000016", "scan start time"};
constexpr CvTerm kPresetScanConfiguration{"MS:1000616", "preset scan configuration"};
constexpr CvTerm kScanWindowLowerLimit{"MS:1000501", "scan window lower limit"};
constexpr CvTerm kScanWindowUpperLimit{"MS:1000500", "scan window upper limit"};
constexpr CvTerm kIsolationWindowTarget{"MS:1000827", "isolation window target m/z"};
constexpr CvTerm kSelectedIonMz{"MS:1000744", "selected ion m/z"};
constexpr CvTerm kCollisionInducedDissociation{"MS:1000133", "collision-induced dissociation"};
constexpr CvTerm kPostSourceDecay{"MS:1000135", "post-source decay"};
// An SRM chromatogram has an energy only if the first scan's is finite and the others equal it:
// 20, 20, 25 gives none.
constexpr CvTerm kCollisionEnergy{"MS:1000045", "collision energy"};

// Chromatograms.
constexpr CvTerm kTicChromatogram{"MS:1000235", "total ion current chromatogram"};
constexpr CvTerm kSrmChromatogram{"MS:1001473", "selected reaction monitoring chromatogram"};
constexpr CvTerm kSimChromatogram{"MS:1001472", "selected ion monitoring chromatogram"};
// traceType gives this to a stored chromatogram whatever its label says.
constexpr CvTerm kIonCurrentChromatogram{"MS:1000810", "ion current chromatogram"};
// The fallback for analog channels: a label of mV, V, an unknown unit or nothing ends here.
constexpr CvTerm kEmrChromatogram{"MS:1000811", "electromagnetic radiation chromatogram"};
// Shared by diode array functions and by analog channels labelled AU or mAU.
constexpr CvTerm kAbsorptionChromatogram{"MS:1000812", "absorption chromatogram"};

// Binary arrays.
constexpr CvTerm kMzArray{"MS:1000514", "m/z array"};
constexpr CvTerm kIntensityArray{"MS:1000515", "intensity array"};
constexpr CvTerm kTimeArray{"MS:1000595", "time array"};
constexpr CvTerm kWavelengthArray{"MS:1000617", "wavelength array"};
constexpr CvTerm kFloat32{"MS:1000521", "32-bit float"};
// ScanData and Chromatogram hold their values as float, so 64 bits widen them without adding
// precision.
constexpr CvTerm kFloat64{"MS:1000523", "64-bit float"};
constexpr CvTerm kZlibCompression{"MS:1000574", "zlib compression"};
constexpr CvTerm kNoCompression{"MS:1000576", "no compression"};
constexpr CvTerm kNumpressLinear{"MS:1002312", "MS-Numpress linear prediction compression"};
// Rounds to whole numbers, so it suits counts but would destroy the fractions of m/z values or
// absorbances.
constexpr CvTerm kNumpressPic{"MS:1002313", "MS-Numpress positive integer compression"};
constexpr CvTerm kNumpressSlof{"MS:1002314", "MS-Numpress short logged float compression"};
// One term names the whole chain in its order: a reader inflates first, then undoes the Numpress
// step.
constexpr CvTerm kNumpressLinearZlib{
    "MS:1002746", "MS-Numpress linear prediction compression followed by zlib compression"};
constexpr CvTerm kNumpressPicZlib{
    "MS:1002747", "MS-Numpress positive integer compression followed by zlib compression"};
constexpr CvTerm kNumpressSlofZlib{
    "MS:1002748", "MS-Numpress short logged float compression followed by zlib compression"};

// File description.
constexpr CvTerm kSha1{"MS:1000569", "SHA-1"};
constexpr CvTerm kMassSpectrometerFileFormat{"MS:1000560", "mass spectrometer file format"};
// Scan numbers may have gaps: if findBadScans drops scan 2 of 1, 2, 3, the others keep 1 and 3,
// while takeBlock still counts globalIndex without a gap.
constexpr CvTerm kScanNumberNativeId{"MS:1000776", "scan number only nativeID format"};
constexpr CvTerm kContactName{"MS:1000586", "contact name"};
constexpr CvTerm kContactAffiliation{"MS:1000590", "contact affiliation"};
constexpr CvTerm kSampleName{"MS:1000002", "sample name"};

// Instrument configuration.
constexpr CvTerm kInstrumentModel{"MS:1000031", "instrument model"};
// A category, not a particular source, so it says less than the specific ionization terms after
// it.
constexpr CvTerm kIonizationType{"MS:1000008", "ionization type"};
constexpr CvTerm kElectronIonization{"MS:1000389", "electron ionization"};
constexpr CvTerm kChemicalIonization{"MS:1000071", "chemical ionization"};
constexpr CvTerm kFastAtomBombardment{"MS:1000074", "fast atom bombardment ionization"};
constexpr CvTerm kThermosprayInlet{"MS:1000069", "thermospray inlet"};
constexpr CvTerm kElectrosprayIonization{"MS:1000073", "electrospray ionization"};
// An inlet describes how the sample enters, not how ions form, so it cannot stand in for
// kElectrosprayIonization.
constexpr CvTerm kElectrosprayInlet{"MS:1000057", "electrospray inlet"};
constexpr CvTerm kApci{"MS:1000070", "atmospheric pressure chemical ionization"};
constexpr CvTerm kLaserDesorption{"MS:1000393", "laser desorption ionization"};
constexpr CvTerm kMassAnalyzerType{"MS:1000443", "mass analyzer type"};
constexpr CvTerm kQuadrupoleAnalyzer{"MS:1000081", "quadrupole"};
constexpr CvTerm kTimeOfFlightAnalyzer{"MS:1000084", "time-of-flight"};
constexpr CvTerm kDetectorType{"MS:1000026", "detector type"};

// Software and processing.
constexpr CvTerm kCustomSoftware{"MS:1000799", "custom unreleased software tool"};
constexpr CvTerm kConversionToMzml{"MS:1000544", "Conversion to mzML"};
constexpr CvTerm kMzCalibration{"MS:1001485", "m/z calibration"};
// prepareSpectrum picks peaks before it applies the m/z window, the intensity threshold and the
// top count, so those filters see centroids, not profile points.
constexpr CvTerm kPeakPicking{"MS:1000035", "peak picking"};
constexpr CvTerm kDataFiltering{"MS:1001486", "data filtering"};
// Its synonym in the ontology is "thresholding".
constexpr CvTerm kLowIntensityDataPointRemoval{"MS:1000594", "low intensity data point removal"};

// Units.
constexpr CvTerm kUnitMz{"MS:1000040", "m/z"};
// Units come from both ontologies, so the accession's prefix, not the kUnit name, tells which one
// a unit belongs to.
constexpr CvTerm kUnitDetectorCounts{"MS:1000131", "number of detector counts"};
constexpr CvTerm kUnitMinute{"UO:0000031", "minute"};
constexpr CvTerm kUnitElectronvolt{"UO:0000266", "electronvolt"};
constexpr CvTerm kUnitNanometer{"UO:0000018", "nanometer"};
// Values labelled mAU are divided by 1000 to fit this unit, so 250 mAU becomes 0.25; AU values
// stay as they are.
constexpr CvTerm kUnitAbsorbance{"UO:0000269", "absorbance unit"};
constexpr CvTerm kUnitVolt{"UO:0000218", "volt"};
// Millivolts have their own term, so traceUnit leaves mV values unscaled. The match is
// case-sensitive after trimming: " mV " matches, "MV" does not.
constexpr CvTerm kUnitMillivolt{"UO:0000247", "millivolt"};

}  // namespace cv
}  // namespace plraw_convert

#endif
