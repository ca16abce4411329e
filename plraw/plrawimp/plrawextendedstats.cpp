// Placeholder: the statistics reader lands with the statistics work.
#include "plraw/plrawimp/plrawextendedstats.h"

#include <cstring>

namespace vessandor_plraw_version_1 {

const ExtendedStatsTableEntry* ExtendedStatsTable() {
    static ExtendedStatsTableEntry table[kStatsTableSlots] = {};
    return table;
}
unsigned statsSlotWidth(unsigned) {
    return 0;
}
void ExtendedStatsRecord::clear() {
    std::memset(bytes, 0, sizeof bytes);
}
int ExtendedStatsRecord::slotOffset(unsigned) {
    return -1;
}
uint8_t ExtendedStatsRecord::slotU8(unsigned) const {
    return 0;
}
int16_t ExtendedStatsRecord::slotS16(unsigned) const {
    return 0;
}
uint32_t ExtendedStatsRecord::slotBits32(unsigned) const {
    return 0;
}
float ExtendedStatsRecord::slotFloat(unsigned) const {
    return 0.0f;
}

PLRawExtendedStats::PLRawExtendedStats(uint32_t functionCount,
                                       const PLRawFunctionScanIndices* scanIndices)
    : m_functionCount(functionCount), m_scanIndices(scanIndices), m_functions(functionCount) {}
PLRawExtendedStats::~PLRawExtendedStats() {}
int PLRawExtendedStats::readStats(const char*) {
    return 46;
}
int PLRawExtendedStats::readStatsHeader(const char*, uint32_t) {
    return 46;
}
int PLRawExtendedStats::readStatsRecords(const char*, uint32_t) {
    return 46;
}
int PLRawExtendedStats::getStatsTypes(uint32_t function,
                                      std::vector<ExtendedStatsTableEntry>& types) const {
    types.clear();
    return function < m_functionCount ? 0 : 14;
}
bool PLRawExtendedStats::isLoaded(uint32_t) const {
    return false;
}
uint32_t PLRawExtendedStats::recordsRead(uint32_t) const {
    return 0;
}
bool PLRawExtendedStats::fieldPresent(uint32_t, unsigned) const {
    return false;
}
const ExtendedStatsRecord* PLRawExtendedStats::record(uint32_t, uint32_t) const {
    return nullptr;
}
const StatsFileHeader& PLRawExtendedStats::header(uint32_t function) const {
    return m_functions[function].header;
}

}  // namespace vessandor_plraw_version_1
