/*
 * These tests fix the exact text a catalog is written back with, the limits of what the parser
 * accepts, and the rules for reading scalars and list members. Parser and writer are checked
 * together in the first test, by parsing a compact text and comparing the complete output.
 */
#include "catalog/document.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::catalog {
namespace {

TEST(CatalogDocument, WriteBackBytesKeepOrderIndentTwoAndNonAsciiWithoutFinalNewline) {
  const EntryCatalog document = parse_catalog_text(
      R"({"version": 2, "名称": "印花", "list": [1, 2.5, true, null], "empty": [], "obj": {},)"
      R"( "nested": {"z": "x\"y", "a": "\u00e9"}})");
  EXPECT_EQ(catalog_document_text(document),
            "{\n"
            "  \"version\": 2,\n"
            "  \"名称\": \"印花\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"nested\": {\n"
            "    \"z\": \"x\\\"y\",\n"
            "    \"a\": \"é\"\n"
            "  }\n"
            "}");
}

TEST(CatalogDocument, ParsingAcceptsOneByteOrderMarkAndLimitsTheNesting) {
  EXPECT_EQ(parse_catalog_text("\xEF\xBB\xBF{\"version\": 3}")["version"], 3);
  // Only one mark is skipped; the second is then no valid start of JSON.
  EXPECT_THROW(parse_catalog_text("\xEF\xBB\xBF\xEF\xBB\xBF{}"), Error);
  EXPECT_THROW(parse_catalog_text("{\"version\": "), Error);
  EXPECT_THROW(parse_catalog_text("{\"a\": \"\xC3\"}"), Error) << "invalid UTF-8";
  // Builds lists inside each other, so nested(3) is "[[[]]]" with depth 3. The calls below test
  // the last accepted depth, 64, and the first refused one, 65.
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_NO_THROW(parse_catalog_text(nested(MAX_CATALOG_DEPTH)));
  EXPECT_THROW(parse_catalog_text(nested(MAX_CATALOG_DEPTH + 1)), Error);
  EXPECT_THROW(parse_catalog_text(nested(200000)), Error) << "deep input is refused, not recursed";
}

TEST(CatalogDocument, ScalarsReadAsTextAndStructuresAreOfTheWrongKind) {
  struct Case {
    const char* name;
    Json value;
    const char* expected;  // null: CatalogShapeError
  };
  const Case cases[] = {
      {"text as itself", "曼陀罗", "曼陀罗"},      {"number in text form", 5, "5"},
      {"fraction in text form", 2.5, "2.5"},       {"null as empty", nullptr, ""},
      {"list refused", Json::array({1}), nullptr}, {"record refused", Json::object(), nullptr},
  };
  for (const Case& c : cases) {
    // The null marker needs a branch of its own, since comparing a std::string with a null pointer
    // is undefined.
    if (c.expected == nullptr) {
      EXPECT_THROW(scalar_text(c.value, "name"), CatalogShapeError) << c.name;
    } else {
      EXPECT_EQ(scalar_text(c.value, "name"), c.expected) << c.name;
    }
  }
}

TEST(CatalogDocument, ListMembersAreListsOrAbsent) {
  // "styles" is present with a null value, unlike "playbooks", which is absent; the first must
  // throw and the second must read as empty.
  const Json record = {{"home", Json::array({1})}, {"categories", 3}, {"styles", nullptr}};
  EXPECT_EQ(list_member(record, "home").size(), 1u);
  EXPECT_TRUE(list_member(record, "playbooks").empty());
  EXPECT_THROW(list_member(record, "categories"), CatalogShapeError);
  EXPECT_THROW(list_member(record, "styles"), CatalogShapeError);
  // A copy that is not const, as the function for changing a list takes a mutable record.
  Json changeable = record;
  EXPECT_EQ(mutable_list_member(changeable, "playbooks"), nullptr);
  EXPECT_FALSE(changeable.contains("playbooks")) << "looking does not add the member";
}

}  // namespace
}  // namespace velmar::catalog
