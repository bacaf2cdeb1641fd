/*
 * Parses small XML strings and checks what the node handles return: element order, attributes,
 * inner text, the answers of an empty handle, and the line named in a parse error.
 */
#include <gtest/gtest.h>

#include "platform/xml/Xml.h"

using platform::xml::Document;
using platform::xml::Node;

namespace {

std::vector<std::string> Names(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& n : nodes) out.push_back(n.name());
  return out;
}

TEST(XmlTest, ElementsComeInDocumentOrderWithAttributesAndInnerText) {
  std::string error;
  auto doc = Document::Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- header -->\n"
      "<Root><List><!-- note -->text<B k=\"1 &amp; 2\">x &lt; <i>y</i><![CDATA[<z>]]></B><A/><B/></List></Root>",
      error);
  ASSERT_TRUE(doc) << error;
  Node root = doc->root();
  EXPECT_EQ(root.name(), "Root");
  Node list = root.FirstChild();
  EXPECT_EQ(list.name(), "List");
  auto children = list.Children();
  // The comment and the bare text inside List are not children; only its elements count.
  EXPECT_EQ(Names(children), (std::vector<std::string>{"B", "A", "B"}));
  EXPECT_TRUE(children[0].HasAttribute("k"));
  EXPECT_EQ(children[0].Attribute("k"), "1 & 2");
  EXPECT_FALSE(children[1].HasAttribute("k"));
  // A missing attribute reads as an empty string, so only HasAttribute tells it from an empty one.
  EXPECT_EQ(children[1].Attribute("k"), "");
  // Joins the decoded "x < ", the nested element's "y" and the CDATA's literal "<z>".
  EXPECT_EQ(children[0].InnerText(), "x < y<z>");
  EXPECT_EQ(children[1].InnerText(), "");
  EXPECT_EQ(list.Child("A"), children[1]);
  EXPECT_FALSE(list.Child("C"));
}

TEST(XmlTest, NullNodesAnswerEmpty) {
  Node none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.name(), "");
  EXPECT_EQ(none.InnerText(), "");
  EXPECT_TRUE(none.Children().empty());
  EXPECT_FALSE(none.FirstChild());
}

TEST(XmlTest, BrokenTextIsReportedWithItsLine) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  for (const Case& c : {Case{"<a>\n<b>\n</a>", "line 3"}, Case{"", "line 1"}, Case{"just text", "line 1"}}) {
    std::string error;
    EXPECT_FALSE(Document::Parse(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
}

}  // namespace
