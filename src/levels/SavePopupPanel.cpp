/*
 * Takes a typed level name, checks it with SaveNameProblem and, when it passes, hands it to the
 * scene's SavePopupManager through OnSelect.
 */
#include "levels/SavePopupPanel.h"

#include "levels/SaveLoadExtensions.h"
#include "levels/SavePopupManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"

SANDBOX_COMPONENT(SavePopupPanel) {
  t.Field("inputField", &SavePopupPanel::inputField);
  t.Field("confirmButton", &SavePopupPanel::confirmButton);
  t.Field("updateListAfterSelect", &SavePopupPanel::updateListAfterSelect);
  t.Field("message", &SavePopupPanel::message);
}

void SavePopupPanel::Awake() {
  if (confirmButton) confirmButton->onClick.Add([this] { SaveNewFile(); });
}

void SavePopupPanel::SaveNewFile() {
  // A copy, since the field is emptied before the name is handed on.
  std::string typed = inputField ? inputField->text : std::string();
  if (auto problem = levels::SaveLoadExtensions::SaveNameProblem(typed)) {
    if (message) message->SetText(*problem);
    engine().log().Warning("SavePopupPanel: {}", *problem);
    return;
  }
  if (message) message->SetText("");
  if (inputField) inputField->SetText("");
  // Unlike SavePopupManager::Instance, this lookup makes no manager when the scene has none.
  if (auto* manager = engine().FindObjectOfType<SavePopupManager>()) manager->OnSelect(typed, updateListAfterSelect);
}
