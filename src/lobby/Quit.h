// Quit: leaves the application. Its object survives scene loads.
#pragma once

#include "platform/engine/Component.h"

class Quit : public platform::engine::Component {
 public:
  void Do();
  void Awake() override;
};
