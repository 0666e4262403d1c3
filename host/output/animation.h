// Frames into an animated WebP.
#ifndef HOST_OUTPUT_ANIMATION_H
#define HOST_OUTPUT_ANIMATION_H
#include <string>

#include "host/load/bitmap.h"

struct WebPAnimEncoder;

namespace gaugehost {

class AnimationWriter {
 public:
  AnimationWriter(int width, int height, std::string path);
  ~AnimationWriter();
  AnimationWriter(const AnimationWriter&) = delete;
  AnimationWriter& operator=(const AnimationWriter&) = delete;

  void Add(const Picture& frame, int timestamp_ms);
  void Finish(int end_ms);  // writes the file

 private:
  int width_, height_;
  std::string path_;
  WebPAnimEncoder* encoder_;
};

}  // namespace gaugehost

#endif
