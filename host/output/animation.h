// Frames into an animated WebP, written to the file as they come: each frame holds only the pixels that changed.
#ifndef HOST_OUTPUT_ANIMATION_H
#define HOST_OUTPUT_ANIMATION_H
#include <span>
#include <string>
#include <vector>

#include "host/draw/picture.h"
#include "host/draw/raster.h"
#include "host/output/file.h"

namespace gaugehost {

class AnimationWriter {
 public:
  // `quality` below 0 keeps every pixel exactly (lossless); 0 to 100 encodes lossy at that quality. The file is
  // written beside `path` and takes its name only when Finish succeeds: a failed run leaves no partial file.
  AnimationWriter(int width, int height, std::string path, int quality = -1);
  ~AnimationWriter();
  AnimationWriter(const AnimationWriter&) = delete;
  AnimationWriter& operator=(const AnimationWriter&) = delete;

  // The opaque `frame`, shown from `timestamp_ms` on; outside `changed` it is the frame before. A frame that
  // changes nothing adds nothing to the file.
  void Add(const Picture& frame, std::span<const Rect> changed, int timestamp_ms);
  void Add(const Picture& frame, int timestamp_ms) {
    const Rect whole = WholeOf(frame);
    Add(frame, std::span(&whole, 1), timestamp_ms);
  }
  void Finish(int end_ms);  // the last frame lasts until `end_ms`

  size_t frames_written() const { return frames_; }  // frames in the file: an update may take a few

 private:
  void Write(const void* data, size_t size);
  void Flush(int until_ms);  // writes the frame held back, now that its duration is known

  int width_, height_, quality_;
  std::string path_;
  OutputFile file_;
  Picture shown_;  // what a player shows after the frames so far
  static constexpr size_t kMaxParts = 4;
  static constexpr int kPartMs = 11;
  std::vector<std::vector<uint8_t>> held_;  // the last update's frames, encoded, waiting for their durations
  int held_from_ms_ = 0;
  size_t frames_ = 0;
  bool first_ = true;
};

}  // namespace gaugehost

#endif
