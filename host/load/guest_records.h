// The records as a real 32-bit module lays them out: every pointer a 32-bit word.
#ifndef HOST_LOAD_GUEST_RECORDS_H
#define HOST_LOAD_GUEST_RECORDS_H
#include <cstdint>

namespace guest32 {
#define GAUGE_RECORDS_GUEST32
#include "frame/gauge_records.h"
#undef GAUGE_RECORDS_GUEST32
}  // namespace guest32

#endif
