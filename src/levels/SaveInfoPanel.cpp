/*
 * Shows the save-folder hint while its preference key is absent, with skinHolder hidden until the
 * close button swaps the two back. Start tests and writes the key, and ClearPrefs deletes it, so
 * the hint returns at a later Start and not at once.
 */
#include "levels/SaveInfoPanel.h"

#include "levels/SaveLoadManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "ui/LocalizationText.h"

SANDBOX_COMPONENT(SaveInfoPanel) {
  t.Field("panel", &SaveInfoPanel::panel);
  t.Field("skinHolder", &SaveInfoPanel::skinHolder);
  t.Field("text", &SaveInfoPanel::text);
  t.Field("clearButton", &SaveInfoPanel::clearButton);
  t.Field("folderButton", &SaveInfoPanel::folderButton);
  t.Field("closeButton", &SaveInfoPanel::closeButton);
}

void SaveInfoPanel::Awake() {
  if (clearButton) clearButton->onClick.Add([this] { ClearPrefs(); });
  if (folderButton) folderButton->onClick.Add([this] { OpenNewFolder(); });
  if (closeButton)
    closeButton->onClick.Add([this] {
      if (panel) panel->SetActive(false);
      if (skinHolder) skinHolder->SetActive(true);
    });
}

void SaveInfoPanel::Start() {
  std::string hint = LocalizationText::GetText(engine(), "SaveInfoText");
  if (text) text->SetText(hint);
  auto& preferences = engine().prefs();
  // Only the presence of the key counts; the 1 stored below is never read here.
  if (preferences.HasKey(kReadKey)) return;
  if (panel) panel->SetActive(true);
  if (skinHolder) skinHolder->SetActive(false);
  std::string folder = "<color=#00FF01>" + SaveLoadManager::Files(engine()).PathSaveFolder() + "</color>";
  // The 3 is the length of "{0}". Only the first placeholder is replaced, and a text without one
  // is shown as it is.
  if (size_t at = hint.find("{0}"); at != std::string::npos) hint.replace(at, 3, folder);
  if (text) text->SetText(hint);
  // Marked when shown, not when closed, so leaving the game with the hint open still counts as
  // read.
  preferences.SetFloat(kReadKey, 1.f);
  preferences.Save();
}

void SaveInfoPanel::ClearPrefs() {
  auto& preferences = engine().prefs();
  preferences.DeleteKey(kReadKey);
  preferences.Save();
  engine().log().Info("RemovePrefs");
}

void SaveInfoPanel::OpenNewFolder() {
  engine().application().OpenURL(SaveLoadManager::Files(engine()).AplicationStorageDirectory());
}
