// Where a needle points: its table's angles, the angle for a value, and the step limit between updates.
#ifndef HOST_SCENE_NEEDLE_H
#define HOST_SCENE_NEEDLE_H
#include <vector>

#include "host/load/records.h"

namespace gaugehost {

// Direction from `from` to `to` in degrees clockwise from 3 o'clock (y down), in [0, 360).
double Direction(Point from, Point to);

// Each point's direction from the pivot, unwrapped along the scale: every neighbour is reached over the shorter
// arc, so the angles run continuously from the first point to the last (they may pass 360 or go below 0).
std::vector<double> ScaleAngles(Point pivot, const std::vector<TablePoint>& table);

// The angle for a scale value, interpolated linearly in the value between the two neighbouring points that
// enclose it, for increasing and decreasing tables alike. Values beyond the table (and NaN) stay at its ends.
double AngleForValue(const std::vector<TablePoint>& table, const std::vector<double>& angles, double value);

// The value a needle with a table shows: kept to the table's end values (NaN stays NaN); any value without a table.
double ValueOnScale(const std::vector<TablePoint>& table, double value);

// Moves `current` at most `max_step` degrees towards `target` (no limit for max_step <= 0). Both are unreduced
// angles along the scale, so the needle never takes a short cut through an unmarked sector. From a non-finite
// `current` (not yet placed) it goes straight to `target`.
double StepTowards(double current, double target, int max_step);

}  // namespace gaugehost

#endif
