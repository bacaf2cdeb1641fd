// State streams: the controller of a network view writes the values of each
// observed component, in order, several times a second (the serialization
// rate); every other client reads them back in the same order.
//
//   void OnSerializeNetwork(StateStream& stream, const MessageInfo& info) override {
//     if (stream.IsWriting()) {
//       stream.Write(taken);
//       stream.Write(propertiesData);
//     } else {
//       taken = stream.Read<bool>();
//       propertiesData = stream.Read<core::VariantDict>();
//     }
//   }
//
// or, for fields that go both ways unchanged, stream.Serialize(field).
// A stream whose values did not change since it was last sent is not sent again.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/Variant.h"
#include "platform/net/Types.h"

namespace platform::net {

class NetworkView;

// Who sent a remote call or a stream update, and when.
struct MessageInfo {
  int32_t senderActor = kOfflineActor;
  // The sender as this client knows it; null when it is not (or no longer) in the room.
  const Player* sender = nullptr;
  double sentServerTime = 0;  // seconds
  NetworkView* view = nullptr;
};

class StateStream {
 public:
  // A stream to write into.
  StateStream() : writing_(true) {}
  // A stream to read `values` from.
  explicit StateStream(const core::VariantList& values) : writing_(false), read_(&values) {}

  bool IsWriting() const { return writing_; }
  bool IsReading() const { return !writing_; }

  void Write(core::Variant value) { written_.push_back(std::move(value)); }
  template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
  void Write(E value) {
    Write(core::Variant(static_cast<int32_t>(value)));
  }

  // The next value; null once every value was read (the stream then counts a failure).
  core::Variant Read();
  // The next value as T; T's default when it is missing or holds another type
  // (no conversion), counted as a failure. Enums travel as 32-bit integers.
  template <class T>
  T Read() {
    if constexpr (std::is_enum_v<T>) {
      return static_cast<T>(Read<int32_t>());
    } else if constexpr (std::is_same_v<T, core::Variant>) {
      return Read();
    } else {
      if (!read_ || position_ >= read_->size()) {
        ++failures_;
        ++position_;
        return T{};
      }
      const core::Variant& v = (*read_)[position_++];
      if (const T* p = v.TryGet<T>()) return *p;
      ++failures_;
      return T{};
    }
  }

  // Writes `value`, or reads into it.
  template <class T>
  void Serialize(T& value) {
    if (writing_) Write(value);
    else value = Read<T>();
  }

  bool HasMore() const { return read_ && position_ < read_->size(); }
  size_t position() const { return position_; }
  // Reads past the end and reads of the wrong type.
  int failures() const { return failures_; }

  const core::VariantList& written() const { return written_; }
  core::VariantList& written() { return written_; }
  void Reset() {
    written_.clear();
    position_ = 0;
    failures_ = 0;
  }

 private:
  bool writing_;
  const core::VariantList* read_ = nullptr;
  core::VariantList written_;
  size_t position_ = 0;
  int failures_ = 0;
};

// A component whose state travels in its view's stream: list it in the view's
// `observed` components.
class NetworkObserved {
 public:
  virtual ~NetworkObserved() = default;
  virtual void OnSerializeNetwork(StateStream& stream, const MessageInfo& info) = 0;
};

}  // namespace platform::net
