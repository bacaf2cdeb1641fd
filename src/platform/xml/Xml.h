// The XML reader: a parsed document and handles to its elements, in document
// order, with names, attributes and inner text. The parser stays private to
// this facility.
//
//   std::string error;
//   auto doc = platform::xml::Document::Parse(text, error);
//   if (!doc) log.Error("strings.xml: {}", error);
//   for (platform::xml::Node n : doc->root().children()) ...
//
// Nodes are cheap handles into their document and must not outlive it. A null
// node (from a failed lookup) answers every query with an empty result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

class Node {
 public:
  Node() = default;

  bool valid() const { return handle_ != nullptr; }
  explicit operator bool() const { return valid(); }

  // The element's name; empty for a null node.
  std::string name() const;
  bool HasAttribute(std::string_view name) const;
  // The attribute's value, empty when absent.
  std::string Attribute(std::string_view name) const;
  // Every piece of text below the element (character data included), joined in
  // document order, entities decoded.
  std::string InnerText() const;

  // Child elements in document order; text, comments and processing
  // instructions are left out.
  std::vector<Node> Children() const;
  Node FirstChild() const;
  // The first child element with that name.
  Node Child(std::string_view name) const;

  bool operator==(const Node& other) const { return handle_ == other.handle_; }

 private:
  friend class Document;
  friend struct NodeAccess;
  explicit Node(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

class Document {
 public:
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Nothing, with "line L, column C: reason" in `error`, when the text is not
  // well-formed XML. A byte-order mark and the XML declaration are accepted.
  static std::optional<Document> Parse(std::string_view text, std::string& error);

  // The document element (the root element after the declaration).
  Node root() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xml
