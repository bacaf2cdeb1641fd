// The save list dialog in a game scene, driven as a player would: naming,
// listing, picking (over)writes, deleting, files that are no level, and the
// one-time hint of where the files are kept.
#include <gtest/gtest.h>

#include "levels/LevelFile.h"
#include "levels/SaveInfoPanel.h"
#include "levels/SaveLoadManager.h"
#include "levels/SavePopupEntity.h"
#include "levels/SavePopupManager.h"
#include "platform/engine/Preferences.h"
#include "platform/files/FileStore.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UIDriver.h"
#include "wires/WireFixture.h"

namespace levelstest {
namespace {

using platform::core::Vector3;

// Checks the save list dialog from three sides: clicks and typing through the UI driver, direct
// calls on its manager, and the one-time folder hint. The first test presses a key to open the
// dialog, then compares what the list shows with what the save folder holds after each step, so
// its steps build on one another and cannot be reordered. The second replaces saving with a
// callback that receives the picked name. The third creates the hint repeatedly in one engine,
// because the preference that silences it is kept there.
class SaveDialogTest : public wirestest::WireTest {
 protected:
  static constexpr const char* kPanel = "SaveDialog/MainPanel";
  // Empties the new-name box, as the player would before typing another name.
  static void ClearName(platform::ui::UIDriver& ui) {
    ui.Find(std::string(kPanel) + "/NewName")->GetComponent<platform::ui::InputField>()->SetText("");
  }
  // Entries are addressed by the name the list gives them, not by file name: "my.level.save" is
  // found as "my".
  static std::string Entry(const std::string& name) { return std::string(kPanel) + "/Saves/" + name; }
  static levels::SaveLoadExtensions& Files(Client& c) { return SaveLoadManager::Files(*c.engine); }
  static std::vector<std::string> SavedFiles(Client& c) {
    return platform::files::List(Files(c).PathSaveFolder()).value();
  }
};

TEST_F(SaveDialogTest, ThePlayerNamesListsPicksAndDeletesLevelsInTheDialog) {
  Client& ann = Offline("ann");
  platform::ui::UIDriver ui(*ann.engine);
  std::string folder = Files(ann).SaveLocation();
  ASSERT_TRUE(platform::files::Write(folder + "my.level.save", levels::WriteLevel({"Track", {}})).ok());
  // The explicit length keeps the leading zero byte, at which a plain C string would end. The 15
  // bytes are the two control bytes, twelve characters of text and the literal's closing zero.
  ASSERT_TRUE(platform::files::Write(folder + "junk.save", std::string_view("\x00\x01 not a level", 15)).ok());
  Device(ann, "Lamp", Vector3(0, 0, 3));

  // The tap is scheduled for the next frame, so the dialog can only appear once frames run past
  // it; hence the three frames before the check.
  ann.engine->input().Script().Tap(ann.engine->time().frameCount + 1, "F5");
  Frames(3);
  ASSERT_TRUE(ui.IsShown(kPanel)) << ui.lastError();
  EXPECT_EQ(ui.ChildNames(std::string(kPanel) + "/Saves"), (std::vector<std::string>{"junk", "my"}));
  EXPECT_EQ(ui.ReadText(Entry("my") + "/Name"), "my");
  EXPECT_EQ(ui.ReadText(Entry("junk") + "/Name"), "junk  (unreadable)");
  // Only the length of the date is compared, since its value depends on when the file was written.
  EXPECT_EQ(ui.ReadText(Entry("my") + "/Date").size(), std::string("2026-12-26 05:04:09").size());

  // A refused name says why and saves nothing; a good one saves and the list stays open.
  for (const char* refused : {"a/b", ".."}) {
    ClearName(ui);
    ASSERT_TRUE(ui.Type(std::string(kPanel) + "/NewName", refused));
    ASSERT_TRUE(ui.Click(std::string(kPanel) + "/Save"));
    EXPECT_NE(ui.ReadText(std::string(kPanel) + "/Message").find("cannot be a level name"), std::string::npos);
  }
  ClearName(ui);
  ASSERT_TRUE(ui.Type(std::string(kPanel) + "/NewName", "castle"));
  ASSERT_TRUE(ui.Click(std::string(kPanel) + "/Save"));
  // The refusal text left by the loop above must be gone after a successful save.
  EXPECT_EQ(ui.ReadText(std::string(kPanel) + "/Message"), "");
  EXPECT_EQ(SavedFiles(ann), (std::vector<std::string>{"castle.save", "junk.save", "my.level.save"}));
  EXPECT_TRUE(ui.IsShown(kPanel));
  EXPECT_EQ(ui.ChildNames(std::string(kPanel) + "/Saves"), (std::vector<std::string>{"castle", "junk", "my"}));

  // The unreadable file cannot be picked; picking "my" saves over my.save and closes.
  ASSERT_TRUE(ui.Click(Entry("junk")));
  EXPECT_TRUE(ui.IsShown(kPanel));
  Device(ann, "Lamp", Vector3(0, 0, 6));
  ASSERT_TRUE(ui.Click(Entry("my")));
  EXPECT_FALSE(ui.IsShown(kPanel));
  // The pick wrote both lamps to my.save, while castle.save was written before the second lamp was
  // placed and still holds one.
  EXPECT_EQ(Files(ann).Load<levels::SerializableLevel>("my", "").props.size(), 2u);
  EXPECT_EQ(Files(ann).Load<levels::SerializableLevel>("castle", "").props.size(), 1u);

  // Deleting removes the file and its entry; the rest stays. A file already
  // gone only loses its entry.
  SaveLoadManager::Instance(*ann.engine)->ShowSaveList();
  Frames(1);
  ASSERT_TRUE(ui.Click(Entry("junk") + "/Delete"));
  // The file is removed behind the open dialog's back, so its entry is still there to be clicked.
  ASSERT_TRUE(platform::files::Remove(folder + "castle.save").ok());
  ASSERT_TRUE(ui.Click(Entry("castle") + "/Delete"));
  Frames(1);
  EXPECT_EQ(SavedFiles(ann), (std::vector<std::string>{"my.level.save", "my.save"}));
  // Two entries share a label because "my.level.save" and "my.save" are both listed as "my".
  EXPECT_EQ(ui.ChildNames(std::string(kPanel) + "/Saves"), (std::vector<std::string>{"my", "my"}));
}

TEST_F(SaveDialogTest, TheLobbysCallbackGetsThePickedNameOnceAndAnEmptyFolderShowsNoEntries) {
  Client& ann = Offline("ann");
  auto& root = ann.engine->CreateGameObject("Root").transform();
  SavePopupManager* manager = SavePopupManager::Instance(*ann.engine);
  std::vector<std::string> picked;
  // The folder has no saves yet, so the list starts empty. The callback takes the place of saving
  // over the picked entry.
  manager->ShowSaveList(nullptr, &root, [&](const std::string& name) { picked.push_back(name); });
  EXPECT_TRUE(manager->savePopupElements.empty());
  ASSERT_TRUE(platform::files::Write(Files(ann).SaveLocation() + "b.save", levels::WriteLevel({"Track", {}})).ok());
  // The file was written after the list was built, so the list has to be rebuilt before the entry
  // exists.
  manager->UpdateList(&root);
  ASSERT_EQ(manager->savePopupElements.size(), 1u);
  manager->savePopupElements[0]->OnClick();
  manager->OnSelect("again", false);  // the dialog is idle after a pick
  EXPECT_EQ(picked, std::vector<std::string>{"b"});
}

TEST_F(SaveDialogTest, TheFolderHintShowsOnceUntilItsPreferenceIsCleared) {
  Client& ann = Offline("ann");
  auto hint = [&] {
    auto& holder = ann.engine->CreateGameObject("Hint");
    auto& panel = ann.engine->CreateGameObject("Panel");
    // The panel starts hidden, so finding it active later proves that the component showed it.
    panel.SetActive(false);
    auto& skin = ann.engine->CreateGameObject("Skin");
    auto& info = holder.AddComponent<SaveInfoPanel>();
    info.panel = platform::engine::Ref<platform::engine::GameObject>(&panel);
    info.skinHolder = platform::engine::Ref<platform::engine::GameObject>(&skin);
    info.text = platform::engine::Ref<platform::ui::Text>(&holder.AddComponent<platform::ui::Text>());
    // The references are set before this frame runs, because the component does its work on them
    // within it.
    Frames(1);
    return &info;
  };
  SaveInfoPanel* first = hint();
  EXPECT_TRUE(first->panel->activeSelf());
  EXPECT_FALSE(first->skinHolder->activeSelf());
  EXPECT_NE(first->text->text.find("<color=#00FF01>" + Files(ann).PathSaveFolder() + "</color>"), std::string::npos)
      << first->text->text;
  EXPECT_EQ(ann.engine->prefs().GetFloat("SaveInfoRead"), 1.f);

  // A second component in the same engine meets the preference the first one stored, so the panel
  // stays hidden, the skin holder stays active and the text is not filled in.
  SaveInfoPanel* second = hint();
  EXPECT_FALSE(second->panel->activeSelf());
  EXPECT_TRUE(second->skinHolder->activeSelf());
  EXPECT_EQ(second->text->text.find("<color="), std::string::npos);

  // With the preference cleared, a third hint behaves like the first.
  second->ClearPrefs();
  EXPECT_TRUE(hint()->panel->activeSelf());
}

}  // namespace
}  // namespace levelstest
