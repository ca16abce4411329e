// The acquisition order of a run: the scans of every function merged by retention time, the
// earlier function first at equal times and each function's scans kept in their own order (a
// scan whose time is not finite stays right after the scan before it). The export numbers its
// spectra in this order (orderScans, plan.h), and plraw serve its run-wide scan numbers.
#ifndef PLRAW_CONVERT_ORDER_H
#define PLRAW_CONVERT_ORDER_H

#include <cstddef>
#include <vector>

namespace plraw_convert {

// Walks the scans of `times` (times[f][s]: retention time of scan s of function f, in minutes)
// in acquisition order, one scan per call of next. `times` must outlive the walk.
class AcquisitionOrder {
  public:
    explicit AcquisitionOrder(const std::vector<std::vector<float>>& times);

    // The next scan (function f, scan s of it); false once every scan was given.
    bool next(size_t& function, size_t& scan);

  private:
    struct Head {
        float key;
        size_t function;
    };
    float key(size_t function);

    const std::vector<std::vector<float>>& m_times;
    std::vector<Head> m_heap;
    std::vector<size_t> m_next;  // per function, its next scan
    std::vector<float> m_last;   // per function, the last finite time given
};

}  // namespace plraw_convert

#endif
