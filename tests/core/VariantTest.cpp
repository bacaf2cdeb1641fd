// Plain game data keeps its exact type, and dictionaries keep their order.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Variant.h"

using namespace platform::core;

// Checks that a Variant remembers exactly which type was put in, and that equality, reading and
// printing all respect it. VariantDict is tested for order as well as lookup: a change keeps a
// key's place, an erase closes the gap, and a new key goes to the end. The large-dictionary test
// repeats those rules over many sizes and through copies, moves and clearing, where lookup and
// stored order could drift apart.
TEST(Variant, IntegersFloatsAndBytesAreDistinctTypes) {
  Variant i = 3, f = 3.f, b = uint8_t{3};
  EXPECT_EQ(i.type(), VariantType::Int);
  EXPECT_EQ(f.type(), VariantType::Float);
  EXPECT_EQ(b.type(), VariantType::Byte);
  EXPECT_FALSE(i == f);
  EXPECT_FALSE(i == b);
  EXPECT_TRUE(i == Variant(3));
  EXPECT_EQ(Variant("text").type(), VariantType::String);
  EXPECT_EQ(Variant(true).type(), VariantType::Bool);
  EXPECT_TRUE(Variant().IsNull());
  EXPECT_TRUE(Variant(nullptr).IsNull());
}

TEST(Variant, ReadingAnotherTypeNeverConverts) {
  Variant i = 3;
  EXPECT_EQ(i.TryGet<float>(), nullptr);
  EXPECT_EQ(i.TryGet<uint8_t>(), nullptr);
  ASSERT_NE(i.TryGet<int32_t>(), nullptr);
  EXPECT_EQ(*i.TryGet<int32_t>(), 3);
  // The fallback's type decides what is asked for: 7.5f asks for a float, which an int does not
  // satisfy, while 7 asks for an int and finds 3.
  EXPECT_EQ(i.GetOr(7.5f), 7.5f);
  EXPECT_EQ(i.GetOr(7), 3);

  try {
    i.Get<float>();
    FAIL() << "reading an int as float must throw";
  } catch (const BadVariantAccess& e) {
    // The message must name both the held and the requested type, so a failed read can be
    // understood from the log alone.
    std::string message = e.what();
    EXPECT_NE(message.find("int"), std::string::npos) << message;
    EXPECT_NE(message.find("float"), std::string::npos) << message;
  }
  const Variant dict = VariantDict{};
  EXPECT_THROW(dict.Get<VariantList>(), BadVariantAccess);
  EXPECT_NO_THROW(dict.Get<VariantDict>());
}

TEST(Variant, DictionaryKeepsInsertionOrder) {
  VariantDict d;
  d.Set("b", 1);
  d.Set("a", 2);
  d.Set("c", 3);
  d.Set("a", "overwritten");  // keeps its place
  d["d"];                     // new keys go last, as null
  std::string order;
  for (const auto& [key, value] : d) order += key;
  EXPECT_EQ(order, "bacd");
  EXPECT_EQ(d.Find("a")->Get<std::string>(), "overwritten");
  EXPECT_TRUE(d.Find("d")->IsNull());

  // Erase reports whether the key was there, which is why the second call returns false.
  EXPECT_TRUE(d.Erase("a"));
  EXPECT_FALSE(d.Erase("a"));
  EXPECT_FALSE(d.Erase("missing"));
  order.clear();
  for (const auto& [key, value] : d) order += key;
  EXPECT_EQ(order, "bcd");
  EXPECT_EQ(d.size(), 3u);
  EXPECT_FALSE(d.Contains("a"));
  EXPECT_EQ(d.Find("missing"), nullptr);

  // A repeated key takes its place from the first mention and its value from the last, giving x =
  // 3, then y = 2.
  VariantDict repeated{{"x", 1}, {"y", 2}, {"x", 3}};
  EXPECT_EQ(repeated.size(), 2u);
  EXPECT_EQ(repeated.begin()->first, "x");
  EXPECT_EQ(repeated.Find("x")->Get<int32_t>(), 3);
}

// Large dictionaries are looked up through an index: the same answers and the
// same order as a small one, through every change and copy.
TEST(Variant, LargeDictionaryKeepsOrderAndFindsEveryKey) {
  const auto key = [](int i) { return "key" + std::to_string(i); };
  // The sizes pass 32 one at a time and then grow large, so a change in lookup method between
  // small and large is covered on both sides.
  for (int count : {5, 31, 32, 33, 64, 1000, 20000}) {
    SCOPED_TRACE(count);
    VariantDict d;
    for (int i = 0; i < count; ++i) d.Set(key(i), i);
    for (int i = 0; i < count; i += 3) d.Set(key(i), "again");  // keeps its place
    ASSERT_EQ(d.size(), static_cast<size_t>(count));
    EXPECT_FALSE(d.Contains("missing"));
    // The stored keys end at count - 1, so this one is free until it is added below.
    EXPECT_FALSE(d.Contains(key(count)));

    VariantDict copy = d;  // copies keep their own lookups
    EXPECT_TRUE(d.Erase(key(0)));
    EXPECT_TRUE(d.Erase(key(count / 2)));
    EXPECT_FALSE(d.Erase(key(count / 2)));
    d[key(count)] = count;  // a new key goes last
    // Key 0 is gone, the middle key is skipped, and the added key carries on the numbering. With a
    // count of 5 the walk must be 1, 3, 4, 5.
    int expected = 1;
    for (const auto& [k, v] : d) {
      if (expected == count / 2) ++expected;
      ASSERT_EQ(k, key(expected)) << "insertion order";
      ++expected;
    }
    for (int i = 0; i <= count; ++i) {
      const Variant* found = d.Find(key(i));
      if (i == 0 || i == count / 2) {
        EXPECT_EQ(found, nullptr) << key(i);
      } else {
        ASSERT_NE(found, nullptr) << key(i);
        // The limit on i matters when count is a multiple of 3, as with 33: the key added last
        // holds a number, not "again".
        if (i % 3 == 0 && i < count) EXPECT_EQ(found->Get<std::string>(), "again");
        else EXPECT_EQ(found->Get<int32_t>(), i);
      }
    }
    // The copy was taken before the erasures and must not have followed them.
    EXPECT_TRUE(copy.Contains(key(0)));
    EXPECT_FALSE(copy.Contains(key(count)));
    EXPECT_EQ(copy.size(), static_cast<size_t>(count));
    EXPECT_FALSE(copy == d);
    copy.Erase(key(0));
    copy.Erase(key(count / 2));
    copy.Set(key(count), count);
    // Equal again once the same three changes have been made to the copy, though by different
    // calls for the new key.
    EXPECT_TRUE(copy == d);

    VariantDict moved = std::move(copy);
    // Key 1 was never overwritten, since 1 is not a multiple of 3, so it still holds its int after
    // the move.
    EXPECT_EQ(moved.Find(key(1))->Get<int32_t>(), 1);
    // Clearing must empty the lookup along with the entries, and leave the dictionary usable for
    // the Set that follows.
    moved.Clear();
    EXPECT_FALSE(moved.Contains(key(1)));
    moved.Set("only", 1);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_TRUE(moved.Contains("only"));
  }
}

TEST(Variant, NestedValuesCompareByContentAndType) {
  // Only the leaf differs between two builds, three containers down, so any inequality must have
  // been found by comparing all the way in.
  auto build = [](Variant leaf) {
    return Variant(VariantDict{
        {"name", "crate"},
        {"parts", VariantList{Variant(1), Variant(VariantDict{{"mass", leaf}}), Variant(FloatList{1.f, 2.f})}},
        {"at", Vector3(1, 2, 3)},
    });
  };
  EXPECT_TRUE(build(2.5f) == build(2.5f));
  EXPECT_FALSE(build(2.5f) == build(2.6f));
  EXPECT_FALSE(build(2) == build(2.f));  // int deep inside is not a float
}

TEST(Variant, ToStringShowsTypes) {
  EXPECT_EQ(Variant(3).ToString(), "3");
  // The suffixes f and b keep a float and a byte apart from an int of the same value; a plain
  // number is an int.
  EXPECT_EQ(Variant(3.f).ToString(), "3f");
  EXPECT_EQ(Variant(uint8_t{3}).ToString(), "3b");
  // Quotes inside a string are escaped in the output, so the printed text is "say \"hi\"" with its
  // backslashes.
  EXPECT_EQ(Variant("say \"hi\"").ToString(), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(Variant(VariantList{Variant(1), Variant(nullptr)}).ToString(), "[1, null]");
  EXPECT_EQ(Variant(VariantDict{{"k", true}}).ToString(), "{\"k\": true}");
}
