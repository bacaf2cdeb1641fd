/*
 * Builds the balance line anew in every Update and compares it with the last one, so the label
 * follows the mirror without a change event and is set only when the text differs.
 */
#include "backend/BalanceText.h"

#include <fmt/format.h>

#include "backend/AccountInfo.h"
#include "backend/ShopConstant.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Text.h"

namespace Backend {

SANDBOX_COMPONENT(BalanceText) {}

void BalanceText::Update() {
  std::string text;
  AccountInfo* account = AccountInfo::Instance(engine());
  if (account && account->offline())
    text = "Offline";
  else if (AccountInfo::Info(engine()))
    text = fmt::format("{} {}    {} {}", ShopConstant::GameMoney,
                       AccountInfo::GetVirtualCurrency(engine(), ShopConstant::GameMoney), ShopConstant::VipMoney,
                       AccountInfo::GetVirtualCurrency(engine(), ShopConstant::VipMoney));
  // shown_ starts empty, so the label is left alone until there is a first text, such as "GM 500
  // VM 20".
  if (text == shown_) return;
  shown_ = text;
  if (auto* label = gameObject().GetComponent<platform::ui::Text>()) label->SetText(text);
}

}  // namespace Backend
