// The host's one rectangle: a module's mouse box, a clip, a redraw area.
#ifndef HOST_LOAD_RECT_H
#define HOST_LOAD_RECT_H
#include <algorithm>
#include <cstdint>

namespace gaugehost {

// [x0, x1) by [y0, y1). The edges are 64-bit so that a module's boxes, added to their parents', cannot overflow
// whatever numbers it holds; drawing takes them as int once clipped to a canvas.
struct Rect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static constexpr Rect FromSize(int64_t x, int64_t y, int64_t width, int64_t height) {
    return {x, y, x + width, y + height};
  }
  constexpr int64_t width() const { return x1 - x0; }
  constexpr int64_t height() const { return y1 - y0; }
  constexpr bool Empty() const { return x0 >= x1 || y0 >= y1; }
  constexpr int64_t area() const { return Empty() ? 0 : width() * height(); }
  constexpr bool Contains(int64_t x, int64_t y) const { return x >= x0 && y >= y0 && x < x1 && y < y1; }
  constexpr bool Contains(const Rect& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
  constexpr Rect Intersect(const Rect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // The smallest rectangle holding both (an empty one adds nothing).
  constexpr Rect Union(const Rect& o) const {
    if (o.Empty()) return *this;
    if (Empty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  constexpr Rect Shifted(int64_t dx, int64_t dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  bool operator==(const Rect&) const = default;
};

}  // namespace gaugehost

#endif
