// Time of one engine. Inside FixedUpdate and physics hooks deltaTime is the
// fixed step.
#pragma once

#include <cstdint>

namespace platform::engine {

struct Time {
  double time = 0;                 // s of game time (scaled) since start
  float deltaTime = 0;             // s, this frame (or the fixed step inside a physics step)
  double fixedTime = 0;            // s of game time at the current physics step
  float fixedDeltaTime = 0.02f;    // s per physics step
  double unscaledTime = 0;         // s since start, ignoring timeScale
  float unscaledDeltaTime = 0;     // s, this frame, ignoring timeScale
  float timeScale = 1;             // 0 pauses game time
  float maximumDeltaTime = 0.3333f;  // s of game time one frame may advance at most
  int64_t frameCount = 0;          // frames completed before this one
  bool inFixedStep = false;
};

}  // namespace platform::engine
