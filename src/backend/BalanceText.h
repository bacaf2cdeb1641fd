// BalanceText: shows the account's "GM" and "VM" balances in the Text on its
// object (the lobby's main menu), as the mirror holds them; "Offline" while the
// mirror holds only the offline inventory, nothing before the sign-in.
#pragma once

#include <string>

#include "platform/engine/Component.h"

namespace Backend {

class BalanceText : public platform::engine::Component {
 public:
  void Update() override;

 private:
  std::string shown_;
};

}  // namespace Backend
