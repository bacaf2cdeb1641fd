/*
 * Wraps pugixml behind handles that hold only a node pointer. Parse loads the text into a
 * heap-held pugixml document, root hands out its top element, and each Node query turns the
 * pointer back into a pugixml node for the length of the call. Names and values come back as
 * copies, while the handles depend on the document staying alive.
 */
#include "platform/xml/Xml.h"

#include <pugixml.hpp>

namespace platform::xml {

// Node handles are pugixml node pointers, turned back into nodes here.
struct NodeAccess {
  static pugi::xml_node Get(const Node& n) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(n.handle_));
  }
  static Node Make(pugi::xml_node n) { return Node(n ? n.internal_object() : nullptr); }
};

namespace {

// Recurses depth first: text x, a child element holding y, then text z gives xyz.
void AppendText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata: out += child.value(); break;
      case pugi::node_element: AppendText(child, out); break;
      default: break;
    }
  }
}

// "line L, column C" of a byte offset, both counted from 1.
std::string Position(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::string Node::name() const { return NodeAccess::Get(*this).name(); }

bool Node::HasAttribute(std::string_view attr) const {
  // pugixml wants a null-terminated name, which a string_view need not be, hence the copy.
  return static_cast<bool>(NodeAccess::Get(*this).attribute(std::string(attr).c_str()));
}

std::string Node::Attribute(std::string_view attr) const {
  return NodeAccess::Get(*this).attribute(std::string(attr).c_str()).value();
}

std::string Node::InnerText() const {
  std::string out;
  if (valid()) AppendText(NodeAccess::Get(*this), out);
  return out;
}

std::vector<Node> Node::Children() const {
  std::vector<Node> out;
  for (pugi::xml_node child : NodeAccess::Get(*this).children())
    if (child.type() == pugi::node_element) out.push_back(NodeAccess::Make(child));
  return out;
}

Node Node::FirstChild() const {
  for (pugi::xml_node child : NodeAccess::Get(*this).children())
    if (child.type() == pugi::node_element) return NodeAccess::Make(child);
  return {};
}

Node Node::Child(std::string_view childName) const {
  return NodeAccess::Make(NodeAccess::Get(*this).child(std::string(childName).c_str()));
}

// Held by pointer, so moving a Document leaves the pugixml nodes, and the handles to them, in
// place.
struct Document::Impl {
  pugi::xml_document doc;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it.
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::optional<Document> Document::Parse(std::string_view text, std::string& error) {
  auto impl = std::make_unique<Impl>();
  // load_buffer copies the text, so the caller may drop it afterwards.
  pugi::xml_parse_result result =
      impl->doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                            pugi::encoding_auto);
  if (!result) {
    error = Position(text, static_cast<size_t>(result.offset)) + ": " + result.description();
    return std::nullopt;
  }
  return Document(std::move(impl));
}

// The declaration is kept as a node of its own; document_element passes over it.
Node Document::root() const { return NodeAccess::Make(impl_->doc.document_element()); }

}  // namespace platform::xml
