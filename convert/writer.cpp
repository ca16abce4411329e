/*
 * Counts left-out values per thread without locking, so each thread must collect its own.
 */
#include "writer.h"

namespace plraw_convert {

namespace {

thread_local long long t_nonFinite = 0;

}  // namespace

void noteNonFinite() {
    ++t_nonFinite;
}

long long takeNonFiniteCount() {
    const long long count = t_nonFinite;
    t_nonFinite = 0;
    return count;
}

}  // namespace plraw_convert
