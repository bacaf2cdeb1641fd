// The chat between clients of a room: typed lines, notices, the overlay and
// the log, and what a peer can and cannot put into another's interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/net/NetworkView.h"
#include "platform/engine/Input.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/UISystem.h"
#include "player/PlayerManager.h"
#include "social/ChatText.h"
#include "social/SocialFixture.h"

namespace socialtest {
namespace {

using platform::net::RpcTarget;

// Puts several clients into one room, or a single one offline, and compares what each one's chat
// holds after lines and notices are posted. Lines go out either through ChatManager, as a player's
// would, or as direct calls on the network view, which pass by the sender's own checks. Frames has
// to run before another client can show anything. Joining already leaves notices in the chat, so
// most tests note the line count first and look only at what came after it.
class ChatTest : public SocialTest {};

// --- typed lines ------------------------------------------------------------------------------

TEST_F(ChatTest, ALineTypedOnOneClientReachesTheOthersOverlayAndLogInOrderInEitherKindOfRoom) {
  for (bool privateRoom : {false, true}) {
    SCOPED_TRACE(privateRoom ? "private room" : "public room");
    // Each round starts with new clients. The references below belong to this round only, since
    // clearing the list ends the clients they would have pointed to.
    clients_.clear();
    Client& ann = AddClient("Ann");
    Client& bob = AddClient("Bob");
    Client& cat = AddClient("Cat");
    if (privateRoom) PrivateRoom({&ann, &bob, &cat});
    else PublicRoom({&ann, &bob, &cat});
    const size_t bobBefore = bob.chat()->lines().size(), catBefore = cat.chat()->lines().size();

    // Typed into the field and sent with Return, as a player does.
    platform::ui::UIDriver driver(*ann.engine);
    ann.chat()->OpenChat(true);
    ASSERT_TRUE(driver.Type("GameCanvas(Clone)/MainPanel/ChatInput", "hello there", false)) << driver.lastError();
    ASSERT_TRUE(driver.Submit("GameCanvas(Clone)/MainPanel/ChatInput")) << driver.lastError();
    EXPECT_EQ(driver.ReadText("GameCanvas(Clone)/MainPanel/ChatInput"), "") << "the field is emptied once sent";
    ann.chat()->SendPlayerMessage("second line");
    // All three lines are sent before the next frame runs. Bob's own line therefore leads on his
    // client although it was sent last, while Cat gets Ann's two lines first.
    bob.chat()->SendPlayerMessage("from Bob");
    Frames(4);

    const std::vector<std::string> fromAnn = {Line("Ann", "hello there"), Line("Ann", "second line")};
    EXPECT_EQ(LinesAfter(cat, catBefore),
              (std::vector<std::string>{fromAnn[0], fromAnn[1], Line("Bob", "from Bob")}));
    EXPECT_EQ(LinesAfter(bob, bobBefore), (std::vector<std::string>{Line("Bob", "from Bob"), fromAnn[0], fromAnn[1]}))
        << "the sender's own line shows at once, the others' as they arrive";
    // Every line is in the overlay and in the log, in the same order.
    auto tail = [](std::vector<std::string> v, size_t n) { return std::vector<std::string>(v.end() - n, v.end()); };
    // Only the last three entries are compared, because the overlay and the log also hold the
    // notices from joining. The helper steps back n places from the end, so the list it gets must
    // hold at least n entries.
    EXPECT_EQ(tail(OverlayTexts(cat), 3), LinesAfter(cat, catBefore));
    EXPECT_EQ(tail(LogTexts(cat), 3), LinesAfter(cat, catBefore));
    EXPECT_TRUE(ann.ChatSaw(fromAnn[0]));
    // Over the sender's head on the others' copies of its player.
    for (Client* c : {&bob, &cat}) {
      // The lookup uses the receiving client's registry with Ann's actor number, which gives that
      // client's copy of her player and not the one Ann controls.
      PlayerManager* annThere = c->registry()->GetPlayer(ann.actor());
      ASSERT_NE(annThere, nullptr) << c->name;
      // The head text holds one line at a time: the second line has replaced "hello there",
      // whereas the chat keeps both.
      EXPECT_EQ(annThere->headCanvasTextMain->text, "second line") << c->name;
      EXPECT_TRUE(annThere->headCanvasTextMain->gameObject().activeInHierarchy()) << c->name;
    }
  }
}

TEST_F(ChatTest, ALongLineShowsInFullInTheChatAndCutOverTheHeadButNotOverTheSendersOwn) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});
  const std::string line = "abcdefghijklmnopqrstuvwxy";  // 25 characters
  ann.chat()->SendPlayerMessage(line);
  Frames(3);
  EXPECT_EQ(bob.chat()->lines().back(), Line("Ann", line));
  PlayerManager* annOnBob = bob.registry()->GetPlayer(ann.actor());
  ASSERT_NE(annOnBob, nullptr);
  // The first 20 characters, a to t, stay and three dots follow; the other five are dropped. The
  // line in Bob's chat above keeps all 25.
  EXPECT_EQ(annOnBob->headCanvasTextMain->text, "abcdefghijklmnopqrst...");
  PlayerManager* annOnAnn = ann.registry()->GetPlayer(ann.actor());
  ASSERT_NE(annOnAnn, nullptr);
  EXPECT_NE(annOnAnn->headCanvasTextMain->text, "abcdefghijklmnopqrst...");
}

TEST_F(ChatTest, LinesWithMarkupOrNothingInThemAreNotSent) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});
  const size_t annBefore = ann.chat()->lines().size(), bobBefore = bob.chat()->lines().size();

  struct Case {
    std::string typed;
    // What the sender alone sees: an empty line is dropped silently, while a "<" in any position
    // rejects the whole line with one red notice.
    std::vector<std::string> seenBySender;
  } cases[] = {
      {"", {}},
      {"<", {ChatManager::ColorString("IncorrectSymbol (<)", "red")}},
      {"a <b>bold</b> move", {ChatManager::ColorString("IncorrectSymbol (<)", "red")}},
      {"ends with <", {ChatManager::ColorString("IncorrectSymbol (<)", "red")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: \"" + c.typed + "\"");
    // Counted anew for each case, since a rejected line leaves its notice in Ann's chat. The count
    // taken before the loop serves the total at the end.
    size_t before = ann.chat()->lines().size();
    ann.chat()->SendPlayerMessage(c.typed);
    Frames(3);
    EXPECT_EQ(LinesAfter(ann, before), c.seenBySender);
  }
  EXPECT_EQ(LinesAfter(bob, bobBefore), std::vector<std::string>{}) << "nothing reached the other client";
  // Four cases, but the empty one adds nothing: 0 + 1 + 1 + 1 = 3 notices.
  EXPECT_EQ(ann.chat()->lines().size(), annBefore + 3);
}

// --- notices ----------------------------------------------------------------------------------

TEST_F(ChatTest, NoticesWelcomeAndJoinAndLeaveLinesShowWhereTheyBelong) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});
  const std::string welcome = ChatManager::ColorString("Welcome to Zorbix Beta", "white");
  EXPECT_TRUE(ann.ChatSaw(welcome));
  EXPECT_TRUE(bob.ChatSaw(welcome));
  EXPECT_TRUE(ann.ChatSaw("Bob has joined the game."));
  EXPECT_FALSE(bob.ChatSaw("Bob has joined the game.")) << "the joining client is not told of itself";

  Client& cat = AddClient("Cat");
  // Cat comes into a game that is already running, so she goes through connecting, joining and
  // starting one by one, in that order. The others must get her join line while she must not.
  Connect(cat);
  JoinRoom(cat, "Room");
  StartGame(cat);
  Frames(5);
  EXPECT_TRUE(ann.ChatSaw("Cat has joined the game."));
  EXPECT_TRUE(bob.ChatSaw("Cat has joined the game."));
  EXPECT_FALSE(cat.ChatSaw("Cat has joined the game."));

  // The fixed notices are this client's only.
  const size_t bobBefore = bob.chat()->lines().size();
  ann.chat()->PostMaxPropsMessage();
  ann.chat()->PostIsPrivateMessage();
  ann.chat()->PostNoPvPMessage();
  // The last notice goes through the world's Notices interface, the way other parts of the game
  // reach the chat. Were no provider found, nothing would be posted and the comparison of the last
  // four lines would fail.
  if (auto* notices = world::Provider<world::Notices>(*ann.engine)) notices->PostNotice("a notice");
  Frames(3);
  EXPECT_EQ(LinesAfter(ann, ann.chat()->lines().size() - 4),
            (std::vector<std::string>{"<color=red>Max props</color>", "<color=red>Is not your object</color>",
                                      "<color=red>No pvp</color>", "a notice"}));
  EXPECT_EQ(bob.chat()->lines().size(), bobBefore);

  Remove(cat);
  // No frames are run here after Remove, so the leave lines must already be there when it returns.
  EXPECT_TRUE(ann.ChatSaw("Cat has left the game."));
  EXPECT_TRUE(bob.ChatSaw("Cat has left the game."));
}

// --- overlay and log ----------------------------------------------------------------------------

TEST_F(ChatTest, AnOverlayLineFadesAfterItsDelayWhileTheLogKeepsIt) {
  Client& solo = Offline("solo");
  ChatManager& chat = *solo.chat();
  chat.PostNotice("fading line");
  Frames(1);
  auto overlayHas = [&] {
    auto texts = OverlayTexts(solo);
    return std::find(texts.begin(), texts.end(), "fading line") != texts.end();
  };
  // Reads the opacity of the last child, which is the newest overlay line. It is meaningful only
  // while "fading line" is still there and nothing was posted after it, so it is not used once the
  // line has gone.
  auto alpha = [&] {
    platform::engine::Transform* root = Ui(solo).temporaryChatRoot.get();
    auto* line = root->GetChild(root->childCount() - 1);
    return line->gameObject().GetComponent<platform::ui::CanvasGroup>()->alpha;
  };
  ASSERT_TRUE(overlayHas());
  // At 0.02 s a frame, this check and the next one bracket the delay: it has to end after about
  // 5.8 s and before about 6.2 s.
  Frames(290);  // 5.8 s
  EXPECT_FLOAT_EQ(alpha(), 1) << "a line stays opaque for its delay";
  Frames(20);  // 6.2 s: fading
  EXPECT_LT(alpha(), 1);
  // Fading and removal are separate steps: a line that is partly transparent is still a child of
  // the overlay and still counts.
  EXPECT_TRUE(overlayHas());
  Frames(40);  // 7 s: about 0.83 s of fading is over
  EXPECT_FALSE(overlayHas());
  auto log = LogTexts(solo);
  EXPECT_NE(std::find(log.begin(), log.end(), "fading line"), log.end()) << "the log keeps the line";
}

TEST_F(ChatTest, OpeningTheLogHidesTheOverlayAndLinesStillGoToBoth) {
  Client& solo = Offline("solo");
  ChatManager& chat = *solo.chat();
  UIController& ui = Ui(solo);
  ASSERT_FALSE(chat.IsOpen);
  EXPECT_TRUE(ui.temporaryChatRoot->gameObject().activeInHierarchy());
  EXPECT_FALSE(ui.mainChat->gameObject().activeInHierarchy());

  // The "Chat" button (Return) opens it, with the typing field focused.
  solo.engine->input().KeyDown(platform::engine::KeyCode::Return);
  // The key is held down across a frame so that the press is seen, and another frame follows the
  // release. Without the frame between, down and up would fall together.
  Frames(1);
  solo.engine->input().KeyUp(platform::engine::KeyCode::Return);
  Frames(1);
  ASSERT_TRUE(chat.IsOpen);
  EXPECT_FALSE(ui.temporaryChatRoot->gameObject().activeInHierarchy());
  EXPECT_TRUE(ui.mainChat->gameObject().activeInHierarchy());
  EXPECT_TRUE(ui.chatInputField->gameObject().activeInHierarchy());
  EXPECT_TRUE(ui.chatInputField->isFocused());

  chat.PostNotice("while open");
  Frames(1);
  // The overlay is hidden now but must still take new lines, so that they are not missing from it
  // when the log closes.
  EXPECT_EQ(OverlayTexts(solo).back(), "while open");
  EXPECT_EQ(LogTexts(solo).back(), "while open");

  // Typing and Return sends the line and closes the log.
  solo.engine->Service<platform::ui::UISystem>().TypeText("typed");
  // The same key that opened the log now submits the focused field, so Return must not merely open
  // the chat again.
  solo.engine->input().KeyDown(platform::engine::KeyCode::Return);
  Frames(1);
  solo.engine->input().KeyUp(platform::engine::KeyCode::Return);
  Frames(1);
  EXPECT_EQ(chat.lines().back(), Line("solo", "typed"));
  EXPECT_FALSE(chat.IsOpen);
  EXPECT_TRUE(ui.temporaryChatRoot->gameObject().activeInHierarchy());
  EXPECT_FALSE(ui.mainChat->gameObject().activeInHierarchy());
}

// --- what peers send ------------------------------------------------------------------------------

TEST_F(ChatTest, AReceivedLineIsBuiltFromTheStampedSenderAndPlainTextCutToTheLimit) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});
  // Calling through Bob's view skips SendPlayerMessage, which would refuse a "<". The receiving
  // side has to clean the text by itself.
  platform::net::NetworkView* view = bob.game()->networkView();
  ASSERT_NE(view, nullptr);
  const size_t bobBefore = bob.chat()->lines().size();

  // A modified client sends any message it likes: a fake notice, a forged
  // name, markup and line breaks in the text, a line far over the limit.
  const std::string longText(300, 'x');
  struct Case {
    std::string message, clearMessage, shown;
  } cases[] = {
      {"<color=red>Max props</color>", "<size=90>big</size>", Line("Bob", "\u2039size=90>big\u2039/size>")},
      {"<color=red>Ann: </color>I quit", "I quit", Line("Bob", "I quit")},
      {"", "two\nlines", Line("Bob", "two lines")},
      {"", longText, Line("Bob", std::string(128, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clearMessage.substr(0, 20));
    // The receiver is found by this exact string, so its spelling has to match the name the game
    // registers. The target leaves out Bob himself, which is why his own line count must not move.
    view->Rpc("PostChatMassage", RpcTarget::Others, c.message, c.clearMessage, true);
    Frames(3);
    EXPECT_EQ(ann.chat()->lines().back(), c.shown);
    EXPECT_EQ(LogTexts(ann).back(), c.shown);
  }
  // A line with no text shows nothing.
  size_t before = ann.chat()->lines().size();
  // The first argument is filled and the text is empty, which shows that the ready-made line is
  // not used as a fallback.
  view->Rpc("PostChatMassage", RpcTarget::Others, std::string("<color=red>No pvp</color>"), std::string(), false);
  Frames(3);
  EXPECT_EQ(ann.chat()->lines().size(), before);
  EXPECT_EQ(bob.chat()->lines().size(), bobBefore) << "the receiver does not send a line on, whatever its flag says";
}

TEST_F(ChatTest, AFloodOfLinesKeepsOnlyTheLastOnesInTheLogAndTheOverlay) {
  Client& ann = AddClient("Ann");
  Client& bob = AddClient("Bob");
  PublicRoom({&ann, &bob});
  const int limit = ann.chat()->maxLogLines;
  platform::net::NetworkView* view = bob.game()->networkView();
  for (int i = 0; i < limit * 3; ++i) {
    view->Rpc("PostChatMassage", RpcTarget::Others, std::string(), "line " + std::to_string(i), false);
    if (i % 20 == 0) Frames(1);
  }
  Frames(3);
  ASSERT_EQ(ann.chat()->lines().size(), static_cast<size_t>(limit));
  EXPECT_EQ(ann.chat()->lines().back(), Line("Bob", "line " + std::to_string(limit * 3 - 1)));
  EXPECT_EQ(ann.chat()->lines().front(), Line("Bob", "line " + std::to_string(limit * 2)));
  EXPECT_EQ(LogTexts(ann).size(), static_cast<size_t>(limit));
  // The overlay has only an upper bound here, because its lines also disappear by fading, which
  // the log's do not.
  EXPECT_LE(OverlayTexts(ann).size(), static_cast<size_t>(limit));
  EXPECT_EQ(LogTexts(ann).front(), ann.chat()->lines().front());
}

TEST_F(ChatTest, NicknamesCannotCarryMarkupIntoOthersLines) {
  Client& ann = AddClient("Ann");
  Client& eve = AddClient("<b>Eve</b>");
  PublicRoom({&ann, &eve});
  // The name is cleaned like the text: both "<" are replaced and ">" stays, so it shows as plain
  // characters in the join notice and in front of her lines.
  EXPECT_TRUE(ann.ChatSaw("\u2039b>Eve\u2039/b> has joined the game."));
  eve.chat()->SendPlayerMessage("hi");
  Frames(3);
  EXPECT_EQ(ann.chat()->lines().back(), Line("\u2039b>Eve\u2039/b>", "hi"));
  // Eve's own client shows the cleaned name as well, so the sender and the others see the same
  // line.
  EXPECT_EQ(eve.chat()->lines().back(), Line("\u2039b>Eve\u2039/b>", "hi"));
}

TEST(ChatText, PlainTextCountsCharactersNotBytes) {
  // Each of these Cyrillic letters takes two bytes in UTF-8. Six characters are the whole first
  // word, while a cut at six bytes would leave only three letters.
  EXPECT_EQ(social::PlainText("привет мир", 6), "привет");
  // A limit of 0 means no cut: all three characters remain, with the "<" replaced.
  EXPECT_EQ(social::PlainText("a<b", 0), "a\u2039b");
  // The tab and the trailing delete character each become one space, so the result ends in a
  // space.
  EXPECT_EQ(social::PlainText("tab\there\x7f", 0), "tab here ");
  EXPECT_EQ(social::PlainText("", 5), "");
}

}  // namespace
}  // namespace socialtest
