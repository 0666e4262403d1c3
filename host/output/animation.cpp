#include "host/output/animation.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstring>

#include "host/draw/painter.h"
#include "host/load/input.h"

namespace gaugehost {

namespace {

void Put24(uint8_t* at, uint32_t v) { at[0] = v & 0xFF, at[1] = v >> 8 & 0xFF, at[2] = v >> 16 & 0xFF; }
void Put32(uint8_t* at, uint32_t v) { Put24(at, v), at[3] = static_cast<uint8_t>(v >> 24); }

// Encodes `rgba` (straight alpha, `width` by `height`) as a still WebP and returns its chunks without the RIFF
// header or the VP8X chunk: what an animation frame carries.
std::vector<uint8_t> EncodeChunks(const std::vector<uint8_t>& rgba, int width, int height, int quality,
                                  const std::string& path) {
  WebPConfig config;
  WebPConfigInit(&config);
  if (quality < 0) {
    // Lossless at the second-fastest effort: the fastest makes files six times as large, more effort saves a
    // tenth of the size at twice the time.
    WebPConfigLosslessPreset(&config, 1);
  } else {
    config.quality = static_cast<float>(quality);
    config.method = 1;
  }
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.use_argb = 1;
  picture.width = width;
  picture.height = height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  bool ok = WebPPictureImportRGBA(&picture, rgba.data(), width * 4) && WebPEncode(&config, &picture);
  WebPPictureFree(&picture);
  std::vector<uint8_t> out;
  if (ok && writer.size > 12) {
    const uint8_t* at = writer.mem + 12;
    const uint8_t* end = writer.mem + writer.size;
    while (end - at >= 8) {
      uint32_t size = at[4] | at[5] << 8 | at[6] << 16 | static_cast<uint32_t>(at[7]) << 24;
      size_t whole = 8 + size + (size & 1);
      if (static_cast<size_t>(end - at) < whole) break;
      if (std::memcmp(at, "VP8X", 4) != 0) out.insert(out.end(), at, at + whole);
      at += whole;
    }
  }
  WebPMemoryWriterClear(&writer);
  if (!ok || out.empty()) throw InputError(path + ": cannot encode a frame");
  return out;
}

// WebP stores sides of 14 bits: one pixel short of the host's largest picture.
void CheckAnimationSize(int width, int height, const std::string& path) {
  CheckPictureSize(width, height, path + ": the animation");
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    throw InputError(path + ": a WebP animation is at most " + std::to_string(WEBP_MAX_DIMENSION) +
                     " pixels a side, not " + std::to_string(width) + " x " + std::to_string(height));
}

}  // namespace

AnimationWriter::AnimationWriter(int width, int height, std::string path, int quality)
    : width_(width),
      height_(height),
      quality_(quality),
      path_(std::move(path)),
      file_((CheckAnimationSize(width, height, path_), path_), "animation"),
      shown_(width, height) {
  // RIFF header (its size filled in by Finish), VP8X: an animation with transparent pixels in its frames, ANIM.
  uint8_t head[12 + 18 + 14] = {'R', 'I', 'F', 'F', 0,   0,  0, 0, 'W', 'E', 'B',
                                'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,   0x12};
  Put24(head + 24, static_cast<uint32_t>(width - 1));
  Put24(head + 27, static_cast<uint32_t>(height - 1));
  std::memcpy(head + 30, "ANIM", 4);
  Put32(head + 34, 6);
  Put32(head + 38, 0xFF000000u);  // background: opaque black; loop count 0: for ever
  Write(head, sizeof head);
}

AnimationWriter::~AnimationWriter() = default;

void AnimationWriter::Write(const void* data, size_t size) { file_.Write(data, size); }

void AnimationWriter::Add(const Picture& frame, std::span<const Rect> changed, int timestamp_ms) {
  if (frame.width != width_ || frame.height != height_) throw InputError(path_ + ": a frame of another size");
  // The pixels that differ from what is shown, as a few boxes: where needles moved on different gauges, apart.
  std::vector<Rect> boxes;
  for (const Rect& c : changed) {
    const CanvasRect r = OnCanvas(frame, first_ ? WholeOf(frame) : c);
    Rect box;
    for (int y = r.y0; y < r.y1; ++y) {
      int first = r.x1, last = r.x0 - 1;
      for (int x = r.x0; x < r.x1; ++x)
        if (first_ || std::memcmp(frame.At(x, y), shown_.At(x, y), 4) != 0) first = std::min(first, x), last = x;
      if (first <= last) box = box.Union({first, y, last + 1, y + 1});
    }
    // Frame offsets are stored halved: boxes start on even pixels.
    if (!box.Empty()) boxes.push_back({box.x0 & ~1, box.y0 & ~1, box.x1, box.y1});
  }
  boxes = MergeRects(std::move(boxes));
  if (boxes.empty()) return;
  // Each box is a frame of its own, shown kPartMs after the one before: a player shows a duration of 10 ms or less
  // as 100 ms, so the parts of one update stay few and each lasts a little longer than that.
  while (boxes.size() > kMaxParts) {
    size_t a = 0, b = 1;
    int64_t best = INT64_MAX;
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j)
        if (int64_t cost = boxes[i].Union(boxes[j]).area() - boxes[i].area() - boxes[j].area(); cost < best)
          best = cost, a = i, b = j;
    boxes[a] = boxes[a].Union(boxes[b]);
    boxes.erase(boxes.begin() + static_cast<ptrdiff_t>(b));
  }
  Flush(timestamp_ms);
  for (const Rect& box : boxes) {
    // Only pixels that differ from what is shown go into the frame; the rest of its box is transparent, so that
    // the player keeps what it shows there.
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) {
        const uint8_t* p = frame.At(x, y);
        if (!first_ && std::memcmp(p, shown_.At(x, y), 4) == 0) continue;
        std::memcpy(&rgba[(static_cast<size_t>(y - box.y0) * w + (x - box.x0)) * 4], p, 4);
        std::memcpy(shown_.At(x, y), p, 4);
      }
    std::vector<uint8_t> chunks = EncodeChunks(rgba, w, h, quality_, path_);
    std::vector<uint8_t>& part = held_.emplace_back(8 + 16, 0);
    std::memcpy(part.data(), "ANMF", 4);
    Put32(part.data() + 4, static_cast<uint32_t>(16 + chunks.size()));
    Put24(part.data() + 8, static_cast<uint32_t>(box.x0 / 2));
    Put24(part.data() + 11, static_cast<uint32_t>(box.y0 / 2));
    Put24(part.data() + 14, static_cast<uint32_t>(w - 1));
    Put24(part.data() + 17, static_cast<uint32_t>(h - 1));
    part[23] = first_ ? 0x02 : 0x00;  // the first frame replaces the canvas; the others blend over it
    part.insert(part.end(), chunks.begin(), chunks.end());
    first_ = false;
  }
  held_from_ms_ = timestamp_ms;
}

void AnimationWriter::Flush(int until_ms) {
  // The parts of one update: all but the last shown kPartMs each, the last until the next update.
  for (size_t i = 0; i < held_.size(); ++i) {
    const int rest = until_ms - held_from_ms_ - static_cast<int>(held_.size() - 1) * kPartMs;
    const int duration = i + 1 < held_.size() ? kPartMs : std::clamp(rest, 1, 0xFFFFFF);
    Put24(held_[i].data() + 20, static_cast<uint32_t>(duration));
    Write(held_[i].data(), held_[i].size());
    ++frames_;
  }
  held_.clear();
}

void AnimationWriter::Finish(int end_ms) {
  if (first_) throw InputError(path_ + ": the animation has no frame");
  Flush(end_ms);
  long size = std::ftell(file_.get());
  if (size < 0 || size > 0xFFFFFFF0L) throw InputError(path_ + ": the animation is too large for a WebP file");
  uint8_t riff[4];
  Put32(riff, static_cast<uint32_t>(size - 8));
  if (std::fseek(file_.get(), 4, SEEK_SET) != 0) file_.Fail();
  Write(riff, 4);
  file_.Commit();
}

}  // namespace gaugehost
