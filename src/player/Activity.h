// Activity: an on/off flag with start and stop listeners (the physics gun's
// rotate mode is one: look is frozen while it is on).
#pragma once

#include "platform/core/Event.h"

class Activity {
 public:
  bool Active = false;
  platform::core::Event<> OnStart;
  platform::core::Event<> OnStop;

  // Nothing happens when already active.
  void Start() {
    if (Active) return;
    Active = true;
    OnStart.Invoke();
  }
  // Nothing happens when not active.
  void Stop() {
    if (!Active) return;
    Active = false;
    OnStop.Invoke();
  }
};
