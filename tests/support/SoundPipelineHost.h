// A frame pipeline whose alarm decision drives a real alarm player, wired as the motion alarm wires
// them (requests through Thread_PlaySound, position and duration from the player), for tests that
// run the decision without a camera.
#pragma once

#include <functional>

#include "app/AlarmSound.h"
#include "pipeline/MotionPipeline.h"

class TSoundPipelineHost : public IMotionPipelineHost {
 public:
  explicit TSoundPipelineHost(TAlarmSound& sound) : sound_(sound) {}

  TMotionPipeline& Pipeline() { return pipeline_; }
  int Requests() const { return requests_; }

  TMotionSize CaptureSize() const override { return {}; }
  void PlaySound() override {
    ++requests_;
    sound_.Thread_PlaySound();
  }
  void StopSound() override { sound_.StopAlarmSound(); }
  int64_t PlayerPosition() const override { return sound_.Position(); }
  int64_t PlayerDuration() const override { return sound_.Duration(); }
  void Render() override {}
  uint32_t Tick() const override { return 0; }

 private:
  TAlarmSound& sound_;
  int requests_ = 0;
  TMotionPipeline pipeline_{*this};
};
