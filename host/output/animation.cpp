#include "host/output/animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <memory>

#include "host/load/input.h"

namespace gaugehost {

AnimationWriter::AnimationWriter(int width, int height, std::string path)
    : width_(width), height_(height), path_(std::move(path)) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = 0;
  encoder_ = WebPAnimEncoderNew(width, height, &options);
  if (!encoder_) throw InputError(path_ + ": cannot start the animation");
}

AnimationWriter::~AnimationWriter() { WebPAnimEncoderDelete(encoder_); }

void AnimationWriter::Add(const Picture& frame, int timestamp_ms) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 80;
  config.method = 1;  // a preview: fast encoding matters more than the last few percent of size
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.use_argb = 1;
  picture.width = width_;
  picture.height = height_;
  // Frames are opaque panels, so premultiplied and straight alpha agree.
  if (!WebPPictureImportRGBA(&picture, frame.rgba.data(), width_ * 4)) throw InputError(path_ + ": out of memory");
  bool ok = WebPAnimEncoderAdd(encoder_, &picture, timestamp_ms, &config);
  WebPPictureFree(&picture);
  if (!ok) throw InputError(path_ + ": cannot encode a frame: " + WebPAnimEncoderGetError(encoder_));
}

void AnimationWriter::Finish(int end_ms) {
  WebPAnimEncoderAdd(encoder_, nullptr, end_ms, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder_, &data)) throw InputError(path_ + ": cannot assemble the animation");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "wb"), std::fclose);
  bool ok = file && std::fwrite(data.bytes, 1, data.size, file.get()) == data.size;
  WebPDataClear(&data);
  if (!ok) throw InputError(path_ + ": cannot write the animation");
}

}  // namespace gaugehost
