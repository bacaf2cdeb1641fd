// Ownership options, requests, transfers and their callbacks.
#include "integration_net/NetFixture.h"

namespace nettest {
namespace {

using core::Quaternion;
using core::Vector3;

class OwnershipTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    ThreeInARoom();
    owner_ = a_;
    asker_ = b_;
    bystander_ = c_;
  }
  // An object of `templateName` owned by `owner_`, and the asker's copy of it.
  net::NetworkView* Spawn(const char* templateName) {
    engine::GameObject* go = owner_->net().Instantiate(templateName, Vector3(), Quaternion());
    id_ = go->GetComponent<net::NetworkView>()->ViewID();
    EXPECT_TRUE(RunUntil([&] { return CopyOf(*asker_, id_) && CopyOf(*bystander_, id_); }));
    for (Client* x : {owner_, asker_, bystander_}) x->recorder.Clear();
    return go->GetComponent<net::NetworkView>();
  }
  net::NetworkView* AskersCopy() { return CopyOf(*asker_, id_)->GetComponent<net::NetworkView>(); }
  std::string Line(const char* what) { return std::string(what) + " " + std::to_string(id_); }

  Client* owner_ = nullptr;
  Client* asker_ = nullptr;
  Client* bystander_ = nullptr;
  int32_t id_ = 0;
};

TEST_F(OwnershipTest, ATakeoverRequestIsGrantedWithoutTheOwnerActing) {
  net::NetworkView* original = Spawn("Crate");
  // The owner's engine stops handling messages: it cannot take part.
  owner_->net().SetDispatchPaused(true);
  AskersCopy()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return AskersCopy()->IsMine(); }, 10));
  EXPECT_EQ(AskersCopy()->OwnerActor(), 2);
  EXPECT_TRUE(asker_->recorder.Saw(Line("transferred") + " from 1 to 2"));
  ASSERT_TRUE(RunUntil([&] { return bystander_->recorder.Saw(Line("transferred") + " from 1 to 2"); }));

  owner_->net().SetDispatchPaused(false);
  Frames(1);
  EXPECT_FALSE(original->IsMine());
  EXPECT_FALSE(owner_->recorder.Saw(Line("requested") + " by 2"));
  // The new owner's stream now drives the others.
  ProbeOf(&AskersCopy()->gameObject())->counter = 12;
  ASSERT_TRUE(RunUntil([&] { return ProbeOf(&original->gameObject())->counter == 12; }));
}

TEST_F(OwnershipTest, AFixedViewRefusesRequests) {
  net::NetworkView* original = Spawn("FixedCrate");
  AskersCopy()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return asker_->recorder.Saw(Line("refused")); }));
  Frames(2);
  EXPECT_TRUE(original->IsMine());
  EXPECT_FALSE(AskersCopy()->IsMine());
}

TEST_F(OwnershipTest, ARequestViewAsksTheOwnerWhoMayTransferIt) {
  net::NetworkView* original = Spawn("AskCrate");
  AskersCopy()->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return owner_->recorder.Saw(Line("requested") + " by 2"); }));
  EXPECT_FALSE(bystander_->recorder.Saw(Line("requested") + " by 2"));
  EXPECT_TRUE(original->IsMine());

  // Only the controller can give it away.
  CopyOf(*bystander_, id_)->GetComponent<net::NetworkView>()->TransferOwnership(3);
  Frames(3);
  EXPECT_TRUE(original->IsMine());

  original->TransferOwnership(2);
  ASSERT_TRUE(RunUntil([&] { return AskersCopy()->IsMine(); }));
  ASSERT_TRUE(RunUntil([&] { return !original->IsMine(); }));
  EXPECT_TRUE(owner_->recorder.Saw(Line("transferred") + " from 1 to 2"));
}

TEST_F(OwnershipTest, SceneViewsBelongToTheRoomChangeHandsThroughTheirControllerAndLateJoinersLearnIt) {
  net::NetworkView* session = asker_->net().FindView(1);
  EXPECT_EQ(session->OwnerActor(), net::kRoomActor);
  EXPECT_FALSE(session->IsMine());
  EXPECT_TRUE(owner_->net().FindView(1)->IsMine());  // the master controls the room's views

  // The server never sees a scene view's option, so even a "Takeover" one
  // changes hands through its controller.
  session->ownership = net::OwnershipOption::Takeover;
  session->RequestOwnership();
  ASSERT_TRUE(RunUntil([&] { return owner_->recorder.Saw("requested 1 by 2"); }));
  EXPECT_FALSE(session->IsMine());
  owner_->net().FindView(1)->TransferOwnership(2);
  ASSERT_TRUE(RunUntil([&] { return session->IsMine(); }));
  ASSERT_TRUE(RunUntil([&] { return owner_->net().FindView(1)->OwnerActor() == 2; }));

  Client& late = AddClient("late");
  Connect(late);
  JoinRoom(late, "R");
  Frames(2);
  LoadGame(late);  // the scene view wakes after the news arrived
  Frames(1);
  EXPECT_EQ(late.net().FindView(1)->OwnerActor(), 2);
}

}  // namespace
}  // namespace nettest
