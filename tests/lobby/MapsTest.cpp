// The map choosers and the map list: the first map chosen and highlighted,
// the highlight following the choice, two choosers apart, and every map of
// the database a scene that starts a game.
#include "lobby/LobbyFixture.h"
#include "lobby/MapDatabase.h"
#include "session/GameManager.h"

namespace lobbytest {
namespace {

bool Highlighted(MapEntity& entity) { return entity.image->color == entity.highlightColor; }

TEST_F(LobbyTest, TheFirstMapIsChosenAndTheHighlightFollowsTheChoiceInEachChooserApart) {
  Client& ann = AddClient("ann");
  // A chooser fills when its panel is first shown.
  ann.lobby()->ShowPanel("SinglePlayer");
  ann.lobby()->ShowPanel("Multiplayer");
  MapList& multi = *ann.rooms()->mapList;
  MapList& single = *ann.rooms()->mapListSingle;
  ASSERT_EQ(multi.mapEntityList.size(), 3u);
  EXPECT_EQ(multi.Map(), "Track");
  EXPECT_TRUE(Highlighted(*multi.mapEntityList[0]));
  EXPECT_FALSE(Highlighted(*multi.mapEntityList[1]));

  ASSERT_TRUE(ann.ui->Click("Canvas/Multiplayer/Create/Maps/Hills"));
  EXPECT_EQ(multi.Map(), "Hills");
  EXPECT_FALSE(Highlighted(*multi.mapEntityList[0]));
  EXPECT_TRUE(Highlighted(*multi.mapEntityList[2]));
  EXPECT_EQ(single.Map(), "Track");
  EXPECT_TRUE(Highlighted(*single.mapEntityList[0]));

  multi.OnSelectMap("Nowhere");  // no entry: nothing highlighted, the name kept
  EXPECT_EQ(multi.Map(), "Nowhere");
  for (const auto& entity : multi.mapEntityList) EXPECT_FALSE(Highlighted(*entity));
}

TEST_F(LobbyTest, EveryMapOfTheListStartsAGameWithOneSessionAndItsOwnSpawnPoints) {
  Client& probe = AddClient("probe", false);
  auto* maps = probe.engine->resources().Load<MapDatabase>("MapDatabase");
  ASSERT_NE(maps, nullptr);
  ASSERT_GE(maps->maps.size(), 3u);
  std::vector<std::string> spawnLayouts;
  for (const MapData& map : maps->maps) {
    SCOPED_TRACE(map.name);
    Client& ann = AddClient("ann-" + map.name);
    ann.net().SetOfflineMode(true);
    ann.lobby()->LoadMap(map.name);
    ASSERT_TRUE(RunUntil([&] { return GameManager::Instance(*ann.engine) && GameManager::Instance(*ann.engine)->Player; }));
    EXPECT_EQ(ann.engine->activeSceneName(), map.name);
    EXPECT_EQ(ann.engine->FindObjectsOfType<GameManager>().size(), 1u);
    EXPECT_EQ(ann.engine->FindObjectOfType<MapLoader>(), nullptr);
    ASSERT_NE(maps->GetCurrentMapData(*ann.engine), nullptr);
    std::string layout;
    for (auto* point : ann.engine->FindGameObjectsWithTag("SpawnPoint"))
      layout += point->transform().position().ToString();
    EXPECT_FALSE(layout.empty());
    spawnLayouts.push_back(layout);
  }
  std::sort(spawnLayouts.begin(), spawnLayouts.end());
  EXPECT_EQ(std::unique(spawnLayouts.begin(), spawnLayouts.end()), spawnLayouts.end()) << "two maps share spawn points";
}

}  // namespace
}  // namespace lobbytest
