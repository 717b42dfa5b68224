// The built-in demo scene (--source demo[:SEED]): a textured room with mild sensor noise, through
// which a few coloured shapes pass now and then, with calm stretches in between, so that an armed
// alarm both fires and rests. Frame n is a pure function of (seed, n, size): the same seed gives
// the same sequence on every run and at any speed. Frames come from the component's own thread at
// 30 fps, or as fast as the receiver takes them when not paced.
#pragma once

#include <cstdint>
#include <vector>

#include "camera/ThreadedCamera.h"

class TDemoCamera : public TThreadedCamera {
 public:
  // Frames per episode: calm, then shapes passing, then calm again.
  static constexpr uint64_t kEpisodeFrames = 240;

  explicit TDemoCamera(uint32_t seed = 1);
  ~TDemoCamera() override;

  uint32_t Seed() const { return seed_; }

  // 320x240, 640x480 and 1280x720, each at 30 fps.
  std::vector<TVideoCaptureSetting> AvailableCaptureSettings() const override;

  // Frame n of the scene of `seed` at width x height, as 32-bit BGRA into out.
  static void RenderFrame(uint32_t seed, uint64_t n, int width, int height, TBitmap& out);

 protected:
  TFrameResult MakeFrame(uint64_t index, const TVideoCaptureSetting& setting, TBitmap& out,
                         std::string& errorText) override;

 private:
  // The still part of the scene, kept per size by the camera thread.
  static void RenderBackground(uint32_t seed, int width, int height, TBitmap& out);
  // Draws the shapes of frame n and adds the frame's noise.
  static void ComposeFrame(uint32_t seed, uint64_t n, TBitmap& frame);

  uint32_t seed_;
  TBitmap background_;  // camera thread only
};
