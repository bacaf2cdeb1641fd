// The typed encoding: exact types survive, and the decoder refuses every
// malformed input cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/net/Codec.h"
#include "platform/net/Protocol.h"

namespace {

using namespace platform;
using core::FloatList;
using core::Quaternion;
using core::Variant;
using core::VariantDict;
using core::VariantList;
using core::Vector2;
using core::Vector3;
using net::Bytes;

// Encodes a value and decodes the bytes again. The check is EXPECT rather than ASSERT because
// ASSERT can only return from a void function, so a failed decode is recorded and the caller still
// gets whatever is in out.
Variant RoundTrip(const Variant& v) {
  Bytes bytes = net::EncodeValue(v);
  Variant out;
  std::string error;
  EXPECT_TRUE(net::DecodeValue(bytes, out, error)) << error;
  return out;
}

TEST(CodecTest, EveryValueTypeComesBackWithItsExactType) {
  // The list near the end holds 1, 1.0f, a byte 1 and true side by side: they are alike as
  // numbers, so only their type tags keep them apart on the wire. The integer limits and infinity
  // cover the ends of the ranges.
  const Variant cases[] = {
      Variant(),
      Variant(true),
      Variant(false),
      Variant(uint8_t{200}),
      Variant(0),
      Variant(-1),
      Variant(std::numeric_limits<int32_t>::min()),
      Variant(std::numeric_limits<int32_t>::max()),
      Variant(0.0f),
      Variant(-0.0f),
      Variant(3.25f),
      Variant(std::numeric_limits<float>::infinity()),
      Variant(""),
      Variant("Prop name"),
      Variant("Zorbix \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
      Variant(Vector2(1.5f, -2)),
      Variant(Vector3(1, 2, 3)),
      Variant(Quaternion(0.1f, 0.2f, 0.3f, 0.9f)),
      Variant(FloatList{}),
      Variant(FloatList{25.0f, 0.5f}),
      Variant(VariantList{Variant(1), Variant(1.0f), Variant(uint8_t{1}), Variant(true), Variant()}),
      Variant(VariantDict{{"z", Variant(1)}, {"a", Variant(VariantDict{{"inner", Variant(FloatList{1})}})}}),
  };
  for (const Variant& v : cases) {
    // Names the value in the failure message, since the checks in the loop are the same for all
    // cases.
    SCOPED_TRACE(v.ToString());
    Variant back = RoundTrip(v);
    // The type is compared on its own, so the exact-type promise does not depend on how Variant
    // equality treats an int and a float of the same value.
    EXPECT_EQ(back.type(), v.type());
    EXPECT_EQ(back, v);
  }
  // Signed zero and the float bits survive, not just the value.
  float negZero = RoundTrip(Variant(-0.0f)).Get<float>();
  // The comparison in the loop cannot show this: -0.0f == 0.0f holds for floats, so a lost sign
  // would pass there. Only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(negZero));
}

TEST(CodecTest, DictionariesKeepTheirInsertionOrderAndNumbersAreNeverConverted) {
  // The same five as int, float and text. A decoder that picked a type by looking at the value
  // would mix them up.
  VariantDict data{{"Time", Variant(5)}, {"Mode", Variant(5.0f)}, {"Text", Variant("5")}};
  VariantDict back = RoundTrip(Variant(data)).Get<VariantDict>();
  std::vector<std::string> keys;
  for (const auto& [k, v] : back) keys.push_back(k);
  // The keys are deliberately not in alphabetical order: sorted storage would give Mode, Text,
  // Time.
  EXPECT_EQ(keys, (std::vector<std::string>{"Time", "Mode", "Text"}));
  EXPECT_TRUE(back.Find("Time")->Is<int32_t>());
  EXPECT_TRUE(back.Find("Mode")->Is<float>());
  // Reading an int as a float yields null, not a converted 5.0f, so a caller has to ask for the
  // type that was sent.
  EXPECT_EQ(back.Find("Time")->TryGet<float>(), nullptr);
}

TEST(CodecTest, SmallIntegersTakeFewBytes) {
  // One byte goes to the type tag, and the rest is a signed varint with seven payload bits a byte.
  // One such byte covers -64 to 63, so 1 and -64 take 2 bytes in all. 100001 needs 17 bits and a
  // sign, which fit in three groups of seven: 1 + 3 = 4.
  EXPECT_EQ(net::EncodeValue(Variant(1)).size(), 2u);
  EXPECT_EQ(net::EncodeValue(Variant(-64)).size(), 2u);
  EXPECT_EQ(net::EncodeValue(Variant(100001)).size(), 4u);
  // A bool has no payload: true and false are told apart by the single byte itself.
  EXPECT_EQ(net::EncodeValue(Variant(true)).size(), 1u);
}

TEST(CodecTest, EveryTruncationOfAValidValueIsRefused) {
  // Mixes counted containers, text, fixed-size vectors and a varint, so that the cuts below fall
  // inside a count, a key, a float and a multi-byte integer as well as between values.
  Variant big(VariantDict{{"list", Variant(VariantList{Variant(1), Variant("two"), Variant(Vector3(1, 2, 3))})},
                          {"floats", Variant(FloatList{1, 2, 3})},
                          {"q", Variant(Quaternion())},
                          {"n", Variant(-123456)}});
  Bytes bytes = net::EncodeValue(big);
  // Starts at 0, so empty input is covered too, and stops one short of the full size, because the
  // whole value is valid.
  for (size_t keep = 0; keep < bytes.size(); ++keep) {
    Variant out;
    std::string error;
    EXPECT_FALSE(net::DecodeValue(std::span(bytes.data(), keep), out, error)) << keep;
    // A refusal must also give a reason; a bare false would leave the caller nothing to log.
    EXPECT_FALSE(error.empty());
  }
}

TEST(CodecTest, MalformedValuesAreRefusedWithTheReason) {
  // Puts the tag byte in front of a hand-written payload, so that a case can hold bytes that do
  // not form a valid value.
  auto withTag = [](net::ValueTag tag, std::initializer_list<uint8_t> rest) {
    Bytes b{static_cast<uint8_t>(tag)};
    b.insert(b.end(), rest);
    return b;
  };
  Bytes deep;
  // Each round opens a list with one element, which is the next list. With the null that closes
  // it, the input is 81 bytes and complete in every way, so depth is the only ground for refusing
  // it. Without a limit, the nesting would be under the sender's control.
  for (int i = 0; i < 40; ++i) {
    deep.push_back(static_cast<uint8_t>(net::ValueTag::List));
    deep.push_back(1);
  }
  deep.push_back(0);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  };
  // Each input breaks one rule. The varint runs to a sixth byte, while 32 bits need at most five.
  // The forged list count FF FF FF FF 0F reads as 4294967295 with no elements behind it, so it
  // must be refused against the bytes left and not used to reserve memory. Three floats need 12
  // bytes and only 4 follow. C0 80 is an overlong form of NUL, and ED A0 80 encodes the surrogate
  // U+D800. The length 0x0B covers ten letters and the bad byte.
  const Case cases[] = {
      {"unknown tag", {0x40}, "unknown value tag 64"},
      {"trailing byte", {0x00, 0x00}, "trailing"},
      {"overlong varint", withTag(net::ValueTag::Int, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), "varint"},
      {"text longer than the message", withTag(net::ValueTag::String, {0x05, 'a'}), "exceeds the message"},
      {"invalid UTF-8", withTag(net::ValueTag::String, {0x02, 0xC0, 0x80}), "UTF-8"},
      {"surrogate in UTF-8", withTag(net::ValueTag::String, {0x03, 0xED, 0xA0, 0x80}), "UTF-8"},
      {"invalid UTF-8 after a run of ASCII",
       withTag(net::ValueTag::String, {0x0B, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0xFF}), "UTF-8"},
      {"forged list count", withTag(net::ValueTag::List, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "exceeds the message"},
      {"forged float count", withTag(net::ValueTag::FloatList, {0x03, 0, 0, 0, 0}), "exceeds the message"},
      {"duplicate key", withTag(net::ValueTag::Dict, {0x02, 0x01, 'k', 0x00, 0x01, 'k', 0x00}), "duplicate"},
      {"nesting too deep", deep, "nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Variant out;
    std::string error;
    EXPECT_FALSE(net::DecodeValue(c.bytes, out, error));
    // Looks for a fragment only, so the wording around it can change without breaking the test.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A relay checks without building, and refuses with the same words.
    net::ByteReader skipper(c.bytes);
    // Both calls are needed: in the trailing byte case the first 0x00 is a complete value, and
    // only ExpectEnd notices the second one.
    EXPECT_FALSE(skipper.SkipValue() && skipper.ExpectEnd());
    EXPECT_EQ(skipper.error(), error);
  }
}

// A client decodes each update into the message it kept from the last one;
// whatever that held, the result is what a fresh decode gives.
TEST(CodecTest, DecodingIntoAKeptValueGivesWhatAFreshDecodeGives) {
  const std::string longText(40, 'x');  // beyond the small-string buffer
  struct Case {
    const char* what;
    Variant kept;
    Bytes next;
  };
  auto dict = [](std::initializer_list<VariantDict::Entry> e) { return Variant(VariantDict(e)); };
  // Written out by hand: two entries, both with key k and a null value. Its entry count equals
  // that of the kept dictionaries it is paired with, so a matching count must not let the
  // duplicate check be skipped.
  Bytes duplicateOfSameSize{static_cast<uint8_t>(net::ValueTag::Dict), 0x02, 0x01, 'k', 0x00, 0x01, 'k', 0x00};
  // Each case pairs a kept value with an update that differs from it in one respect: order, key,
  // count, type or length. Keys of 7, 8 and 9 bytes lie on both sides of an eight-byte boundary.
  // In the vectors case the Vector3 has its 12 bytes, but the Quaternion has 3, less than one
  // float.
  const Case cases[] = {
      {"the same keys", dict({{"a", Variant(1)}, {"b", Variant(true)}}),
       net::EncodeValue(dict({{"a", Variant(2)}, {"b", Variant(false)}}))},
      {"the keys in another order", dict({{"a", Variant(1)}, {"b", Variant(2)}}),
       net::EncodeValue(dict({{"b", Variant(3)}, {"a", Variant(4)}}))},
      {"another second key", dict({{"a", Variant(1)}, {"b", Variant(2)}}),
       net::EncodeValue(dict({{"a", Variant(3)}, {"c", Variant("x")}}))},
      {"fewer keys", dict({{"a", Variant(1)}, {"b", Variant(2)}}), net::EncodeValue(dict({{"b", Variant(3)}}))},
      {"a duplicate key where the kept one had two others", dict({{"a", Variant(1)}, {"b", Variant(2)}}),
       duplicateOfSameSize},
      {"a duplicate of the kept first key", dict({{"k", Variant(1)}, {"j", Variant(2)}}), duplicateOfSameSize},
      {"other types in a list", Variant(VariantList{Variant(1), Variant("a"), Variant(longText)}),
       net::EncodeValue(Variant(VariantList{Variant(longText), Variant(2.5f), Variant(VariantList{})}))},
      {"a longer list", Variant(VariantList{Variant(1)}),
       net::EncodeValue(Variant(VariantList{Variant(1), Variant(Vector3(1, 2, 3)), Variant(Quaternion())}))},
      {"a nested dictionary", Variant(VariantList{dict({{"Transparent", Variant(false)}})}),
       net::EncodeValue(Variant(VariantList{dict({{"Transparent", Variant(true)}, {"Tint", Variant(longText)}})}))},
      {"a float list of another length", Variant(FloatList{1, 2, 3}), net::EncodeValue(Variant(FloatList{4}))},
      {"keys of 7, 8, 9 and 20 bytes again",
       dict({{"abcdefg", Variant(1)}, {"abcdefgh", Variant(2)}, {"abcdefghi", Variant(3)}, {std::string(20, 'k'), Variant(4)}}),
       net::EncodeValue(dict({{"abcdefg", Variant(5)},
                              {"abcdefgh", Variant(6)},
                              {"abcdefghi", Variant(7)},
                              {std::string(20, 'k'), Variant(8)}}))},
      {"a key that differs in its last byte", dict({{"abcdefghij", Variant(1)}}),
       net::EncodeValue(dict({{"abcdefghiJ", Variant(2)}}))},
      {"a key beyond ASCII again", dict({{"Zorbix \xc3\xa9", Variant(1)}}),
       net::EncodeValue(dict({{"Zorbix \xc3\xa9", Variant(2)}}))},
      // The game may hold any bytes in a key; the wire may not carry them.
      {"a kept key that is not UTF-8, sent again", dict({{"bad \xff key", Variant(1)}}),
       net::EncodeValue(dict({{"bad \xff key", Variant(2)}}))},
      {"vectors cut short", Variant(VariantList{Variant(Vector3(1, 2, 3)), Variant(Quaternion())}),
       Bytes{static_cast<uint8_t>(net::ValueTag::List), 0x02, static_cast<uint8_t>(net::ValueTag::Vector3), 0, 0, 0, 0,
             0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(net::ValueTag::Quaternion), 0, 0, 0}},
      {"a two-byte integer where one byte was", Variant(VariantList{Variant(1)}),
       net::EncodeValue(Variant(VariantList{Variant(1000)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The kept value is copied because decoding overwrites it and the cases are const.
    Variant fresh, kept = c.kept;
    std::string freshError, keptError;
    bool decoded = net::DecodeValue(c.next, fresh, freshError);
    // Compared with the fresh result and not with true, since some of the cases must be refused.
    EXPECT_EQ(net::DecodeValue(c.next, kept, keptError), decoded);
    EXPECT_EQ(keptError, freshError);
    // Values are compared only after a success; after a refusal the test makes no demand on what
    // is left in kept.
    if (decoded) EXPECT_EQ(kept, fresh) << kept.ToString() << " against " << fresh.ToString();
  }
}

// Every cut of a stream-like update, decoded into the values of the whole
// one, fails where and as a fresh decode fails.
TEST(CodecTest, DecodingACutUpdateIntoKeptValuesFailsAsAFreshDecodeDoes) {
  Variant whole(VariantList{Variant(false), Variant(uint8_t{7}), Variant(-3), Variant(1.5f), Variant(Vector2(1, 2)),
                            Variant(VariantDict{{"Transparent", Variant(true)}}), Variant(Vector3(1, 2, 3)),
                            Variant(Quaternion(0, 0.38f, 0, 0.92f))});
  Bytes bytes = net::EncodeValue(whole);
  for (size_t keep = 0; keep < bytes.size(); ++keep) {
    SCOPED_TRACE(keep);
    // Copied anew for each cut, so what a failed decode leaves behind cannot affect the next one.
    // Up to the cut, the bytes agree with the kept values, so any shortcut for unchanged values is
    // taken right up to the missing byte.
    Variant fresh, kept = whole;
    std::string freshError, keptError;
    EXPECT_FALSE(net::DecodeValue(std::span(bytes.data(), keep), fresh, freshError));
    EXPECT_FALSE(net::DecodeValue(std::span(bytes.data(), keep), kept, keptError));
    EXPECT_EQ(keptError, freshError);
  }
}

TEST(CodecTest, LimitsOnTextsAndDictionariesAreSettings) {
  net::DecodeLimits tight;
  tight.maxStringBytes = 4;
  // The one-letter keys below stay within the text limit of 4, so the dictionary can only fail on
  // its count of 2.
  tight.maxDictEntries = 1;
  Variant out;
  std::string error;
  EXPECT_FALSE(net::DecodeValue(net::EncodeValue(Variant("hello")), out, error, tight));
  EXPECT_NE(error.find("too long"), std::string::npos);
  EXPECT_FALSE(net::DecodeValue(net::EncodeValue(Variant(VariantDict{{"a", 1}, {"b", 2}})), out, error, tight));
  EXPECT_NE(error.find("too large"), std::string::npos);
  // The limit is inclusive: four bytes pass where the five of "hello" did not. It also shows that
  // out and error can be used again after a refusal.
  EXPECT_TRUE(net::DecodeValue(net::EncodeValue(Variant("hell")), out, error, tight));
}

// A stream's view ids go as differences from the entry before: every id
// comes back, through the client's decode and through the server's relay,
// whatever the order, and where the relay leaves an entry out the next one
// still names its own view.
TEST(CodecTest, StreamViewIdsTravelAsDifferencesAndSurviveARelayThatLeavesOneOut) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  // Differences must wrap modulo 2^32: from kMax to kMin the step is -4294967295, which wraps to
  // 1, and adding 1 to kMax with wrapping gives kMin again. Each list has at least three ids, so
  // there is a second entry to remove.
  const std::vector<std::vector<int32_t>> cases = {
      {100001, 100002, 100003, 100004},   // a client's own views, in order
      {500007, 100002, 3, 200001},        // scattered, and a scene view
      {kMax, kMin, 0, -1, kMax, kMin},    // differences that wrap around
      {7, 7, 7},                          // the same id again (refused later, not here)
  };
  for (const auto& ids : cases) {
    SCOPED_TRACE(::testing::PrintToString(ids));
    net::msg::Stream stream;
    // Each entry carries its own index as its only value, which later shows that values stayed
    // with their id.
    for (size_t i = 0; i < ids.size(); ++i) stream.entries.push_back({ids[i], {Variant(static_cast<int32_t>(i))}});
    const Bytes bytes = net::Encode(stream);
    net::msg::Stream decoded;
    std::string error;
    ASSERT_TRUE(net::Decode(bytes, decoded, error)) << error;
    std::vector<int32_t> back;
    for (const auto& e : decoded.entries) back.push_back(e.viewId);
    EXPECT_EQ(back, ids);

    std::vector<net::RelayedEntry> relayed;
    ASSERT_TRUE(net::ReadRelayedStream(bytes, relayed, error)) << error;
    ASSERT_EQ(relayed.size(), ids.size());
    // Leaves out the second entry. In the first case 100003 then follows 100001, so its difference
    // must be written as 2, not copied as the 1 that came in.
    relayed.erase(relayed.begin() + 1);
    Bytes event;
    net::WriteStreamEvent(event, 4, 1234, relayed);
    net::msg::StreamEvent received;
    ASSERT_TRUE(net::Decode(event, received, error)) << error;
    // ASSERT, because the loop below indexes ids by the number of entries received.
    ASSERT_EQ(received.entries.size(), ids.size() - 1);
    for (size_t i = 0; i < received.entries.size(); ++i) {
      // Maps a received position to the sent one across the gap: 0 stays 0, 1 becomes 2, 2 becomes
      // 3.
      const size_t sent = i == 0 ? 0 : i + 1;
      EXPECT_EQ(received.entries[i].viewId, ids[sent]);
      EXPECT_EQ(received.entries[i].values, (VariantList{Variant(static_cast<int32_t>(sent))}));
    }
  }
  // Twenty views in order: the first id takes three bytes, each next one one.
  net::msg::Stream twenty;
  for (int32_t i = 0; i < 20; ++i) twenty.entries.push_back({100001 + i, {}});
  // In order: the opcode, the entry count, the first id, nineteen differences of 1, and an empty
  // value count for each of the twenty entries.
  EXPECT_EQ(net::Encode(twenty).size(), 1u + 1u + 3u + 19u + 20u);
}

}  // namespace
