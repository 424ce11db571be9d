/*
 * Tests the three one-click migrations on small JSON documents, first each on its own and then
 * chained by run_catalog_migrations. The helpers build the documents and one shared template, and
 * template_categories narrows that template to the categories the migrations work from. Exact
 * dumps are compared where the order of members matters, not just their values. For the chained
 * runs, RecordingIo supplies the template, collects what is written back and can make either
 * callback throw, which shows which flags and changes outlast a failure.
 */
#include "catalog/migrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::catalog {
namespace {

// A null prompt leaves the member out, which is not the same as an empty prompt; styles built this
// way show that a migration adds the missing member.
Json style(const std::string& name, Json prompt = nullptr) {
  Json record = {{"name", name}};
  if (!prompt.is_null()) record["prompt"] = std::move(prompt);
  return record;
}

Json playbook(const std::string& name, Json styles = Json::array()) {
  return {{"name", name}, {"styles", std::move(styles)}};
}

Json category(const std::string& id, const std::string& name, Json playbooks) {
  return {{"id", id}, {"name", name}, {"playbooks", std::move(playbooks)}};
}

/// A module folder's catalog with both one-click categories and one other.
Json template_catalog() {
  // The template styles cover three shapes: TS1 has a prompt and a prompts list, TS2 only a
  // prompt, and TS3 neither.
  Json ts1 = style("TS1", "模板一");
  ts1["prompts"] = {"甲", "乙"};
  return {{"categories",
           {category("pattern_remix", "不相干", Json::array({playbook("R")})),
            category(
                "detail_page", "详情模板",
                {playbook("自定义详情图"),
                 playbook("T1", {style("自定义提示词", "模板自定义"), ts1, style("TS2", "模板二")}),
                 playbook("T2", {style("TS3")})}),
            category("smart_mockup", "套图模板", Json::array({playbook("自定义套图")}))}}};
}

TEST(OneClickSchemaMigration, ReplacesOneClickCategoriesOnlyWhenBothAreTemplates) {
  // Three categories go in and two come out, as pattern_remix is not a one-click category.
  const TemplateCategories both = template_categories(template_catalog());
  ASSERT_EQ(both.size(), 2u);

  Json document = {{"categories",
                    {category("pattern_remix", "图案裂变", Json::array()),
                     category("detail_page", "旧详情", Json::array())}}};
  EXPECT_TRUE(migrate_one_click_schema(document, both));
  ASSERT_EQ(document["categories"].size(), 2u)
      << "a one-click category the document lacks is not added";
  EXPECT_EQ(document["categories"][0]["name"], "图案裂变");
  // The category is taken over whole, so the old name goes and the template's playbooks arrive
  // with the new one.
  EXPECT_EQ(document["categories"][1], *both.find("detail_page"));
  EXPECT_EQ(document["one_click_schema_v3"], true);

  // Index 2 is smart_mockup, so detail_page is the only template left.
  Json only_detail = template_catalog();
  only_detail["categories"].erase(2);
  Json untouched = {{"categories", {category("detail_page", "旧详情", Json::array())}}};
  const Json before = untouched;
  EXPECT_FALSE(migrate_one_click_schema(untouched, template_categories(only_detail)));
  EXPECT_EQ(untouched, before) << "no flag and no change with one template";

  // A document without categories gains an empty array. The dump also pins the order: existing
  // members stay first and the flag comes last.
  Json without_categories = {{"version", 1}};
  EXPECT_TRUE(migrate_one_click_schema(without_categories, both));
  EXPECT_EQ(without_categories.dump(),
            R"({"version":1,"categories":[],"one_click_schema_v3":true})");
}

TEST(OneClickDocumentMigration,
     PairsTheSecondAndThirdPlaybooksAndTheirStylesSkippingTheCustomPrompt) {
  // The extra member is unknown to the template. It must survive, and in its place: name and
  // prompt are overwritten where they stand, while the new prompts member goes to the end.
  Json s1 = style("S1", "旧一");
  s1["extra"] = "kept";
  // Playbooks pair by position, not by name: P1 with T1 and P2 with T2, while C at index 0 and P3
  // at index 3 have no partner. Inside P1 the custom prompt style is passed over on both sides, so
  // S1 meets TS1, S2 meets TS2 and S3 is left over.
  Json document = {
      {"categories",
       {category(
            "detail_page", "旧详情",
            {playbook("C", {style("C1", "自己的")}),
             playbook("P1", {style("自定义提示词", "留下"), s1, style("S2"), style("S3", "旧三")}),
             playbook("P2", {style("Q1", "旧")}), playbook("P3", {style("Z", "旧")})}),
        category("pattern_remix", "图案裂变",
                 {playbook("C"), playbook("P1", {style("S1", "x")})})}}};
  const Json remix_before = document["categories"][1];

  migrate_one_click_document(document, template_categories(template_catalog()));

  const Json& detail = document["categories"][0];
  EXPECT_EQ(detail["name"], "详情模板");
  EXPECT_EQ(detail["playbooks"][0], playbook("C", {style("C1", "自己的")}))
      << "the custom playbook stays";
  const Json& p1 = detail["playbooks"][1];
  EXPECT_EQ(p1["name"], "T1");
  EXPECT_EQ(p1["styles"][0], style("自定义提示词", "留下"));
  EXPECT_EQ(p1["styles"][1].dump(),
            R"({"name":"TS1","prompt":"模板一","extra":"kept","prompts":["甲","乙"]})");
  // S2 had no prompt and TS2 has no prompts list, so one member is added from the template and the
  // other as an empty array.
  EXPECT_EQ(p1["styles"][2].dump(), R"({"name":"TS2","prompt":"模板二","prompts":[]})");
  EXPECT_EQ(p1["styles"][3], style("S3", "旧三")) << "pairing stops at the shorter side";
  EXPECT_EQ(detail["playbooks"][2]["name"], "T2");
  // TS3 has no prompt, and here that still overwrites the old text of Q1 with an empty one, unlike
  // in the single-prompt migration.
  EXPECT_EQ(detail["playbooks"][2]["styles"][0].dump(),
            R"({"name":"TS3","prompt":"","prompts":[]})");
  EXPECT_EQ(detail["playbooks"][3], playbook("P3", {style("Z", "旧")}))
      << "the fourth playbook stays";
  EXPECT_EQ(document["categories"][1], remix_before) << "only one-click categories change";
  EXPECT_EQ(document["one_click_doc_full_v2"], true);
}

TEST(OneClickDocumentMigration, NamesFallBackToTheirOwnOrTheEmptyText) {
  // The template category has no name and no playbooks, so only the fallback for the category name
  // is at work.
  Json templates = {{"categories", {{{"id", "detail_page"}, {"playbooks", Json::array()}}}}};
  Json document = {
      {"categories", {{{"id", "detail_page"}, {"name", "自己的"}}, {{"id", "detail_page"}}}}};
  migrate_one_click_document(document, template_categories(templates));
  EXPECT_EQ(document["categories"][0]["name"], "自己的");
  EXPECT_EQ(document["categories"][1]["name"], "");
}

TEST(OneClickSinglePromptMigration, TakesNonBlankTemplatePromptsOfSameNamedStyles) {
  Json templates = template_catalog();
  // These indexes lead to detail_page, then T1, then TS1; index 0 of the styles is the custom
  // prompt. The next line reaches TS2.
  templates["categories"][1]["playbooks"][1]["styles"][1]["prompt"] = "  带空格  ";
  templates["categories"][1]["playbooks"][1]["styles"][2]["prompt"] = "   ";
  // Matching goes by category id, playbook name and style name together, so T1 is found although
  // it sits at index 0 here and at 1 in the template. Three near misses must keep their old
  // prompt: an unknown style in T1, TS1 under another playbook, and T1 with TS1 in a category that
  // is not one-click.
  Json document = {
      {"categories",
       {category("detail_page", "详情",
                 {playbook("T1", {style("TS1", "旧一"), style("TS2", "旧二"), style("别的", "旧")}),
                  playbook("别的", {style("TS1", "旧")})}),
        category("pattern_remix", "裂变", {playbook("T1", {style("TS1", "旧")})})}}};
  migrate_one_click_single_prompt(document, template_categories(templates));
  const Json& t1 = document["categories"][0]["playbooks"][0];
  EXPECT_EQ(t1["styles"][0]["prompt"], "  带空格  ") << "the template's value, untrimmed";
  EXPECT_EQ(t1["styles"][1]["prompt"], "旧二") << "a blank template prompt replaces nothing";
  EXPECT_EQ(t1["styles"][2]["prompt"], "旧");
  EXPECT_EQ(document["categories"][0]["playbooks"][1]["styles"][0]["prompt"], "旧");
  EXPECT_EQ(document["categories"][1]["playbooks"][0]["styles"][0]["prompt"], "旧");
  EXPECT_EQ(document["one_click_single_prompt_doc_v1"], true);
}

/// Records what the migrations asked of the outside.
struct RecordingIo {
  Json template_document = template_catalog();
  bool template_fails = false;
  bool write_fails = false;
  int template_reads = 0;
  std::vector<Json> written;

  // Both callbacks capture this object by pointer, so it must outlive the MigrationIo it hands
  // out.
  MigrationIo io() {
    return {.read_template =
                [this] {
                  // Counted before the possible throw, so failed reads are included.
                  ++template_reads;
                  if (template_fails) throw Error("无法读取");
                  return template_document;
                },
            .write_back =
                [this](const EntryCatalog& document) {
                  if (write_fails) throw Error("无法写入");
                  // Stores a copy, so changes made to the document after the write do not show up
                  // in it.
                  written.push_back(document);
                }};
  }
};

TEST(CatalogMigrations, EachRunsOnceWhileItsFlagIsUnsetAndOnlyTheDocumentMigrationWrites) {
  RecordingIo recording;
  Json document = {{"categories", {category("detail_page", "旧", Json::array())}}};
  const MigrationOutcome first = run_catalog_migrations(document, recording.io());
  EXPECT_TRUE(first.schema && first.document && first.single_prompt && first.written);
  EXPECT_EQ(recording.template_reads, 3) << "each migration reads the template anew";
  ASSERT_EQ(recording.written.size(), 1u);
  const Json& written = recording.written[0];
  EXPECT_EQ(written["one_click_schema_v3"], true);
  EXPECT_EQ(written["one_click_doc_full_v2"], true);
  EXPECT_FALSE(written.contains("one_click_single_prompt_doc_v1"))
      << "the single-prompt flag is set after the write";
  EXPECT_EQ(document["one_click_single_prompt_doc_v1"], true);

  // The document now carries all three flags. With none left to run, the template is not even
  // read, and a fresh recorder lets the counts start from zero.
  RecordingIo again;
  const MigrationOutcome second = run_catalog_migrations(document, again.io());
  EXPECT_FALSE(second.schema || second.document || second.single_prompt);
  EXPECT_EQ(again.template_reads, 0);
  EXPECT_TRUE(again.written.empty());
}

TEST(CatalogMigrations, AFailedMigrationKeepsItsFlagUnsetAndItsChangesSoFar) {
  RecordingIo unreadable;
  // With no readable template each migration fails on its own and none sets its flag, so the
  // document stays equal to its copy.
  unreadable.template_fails = true;
  Json document = {{"categories", {category("detail_page", "旧", Json::array())}}};
  const Json before = document;
  const MigrationOutcome none = run_catalog_migrations(document, unreadable.io());
  EXPECT_FALSE(none.schema || none.document || none.single_prompt);
  EXPECT_EQ(document, before);
  EXPECT_TRUE(unreadable.written.empty());

  // The schema flag is set, so the broken smart_mockup stays; the document migration renames
  // detail_page first and then fails on it.
  RecordingIo recording;
  // Here the template can be read and the fault lies in the document: playbooks is a number where
  // an array is needed.
  Json broken = {{"one_click_schema_v3", true},
                 {"categories",
                  {category("detail_page", "旧", Json::array()),
                   {{"id", "smart_mockup"}, {"name", "旧套图"}, {"playbooks", 5}}}}};
  const MigrationOutcome outcome = run_catalog_migrations(broken, recording.io());
  EXPECT_FALSE(outcome.document);
  // The write comes after the document migration has completed, so a half-migrated document does
  // not reach it.
  EXPECT_TRUE(recording.written.empty());
  EXPECT_FALSE(broken.contains("one_click_doc_full_v2"));
  EXPECT_EQ(broken["categories"][0]["name"], "详情模板") << "no rollback of the change made";
  EXPECT_FALSE(outcome.single_prompt) << "the same wrong value stops the next one too";
}

TEST(CatalogMigrations, AFailedWriteBackKeepsTheFlagInMemory) {
  RecordingIo recording;
  // A throwing write is reported through written alone: the document migration still counts as
  // done, and the single-prompt migration after it still runs.
  recording.write_fails = true;
  Json document = {{"categories", {category("detail_page", "旧", Json::array())}}};
  const MigrationOutcome outcome = run_catalog_migrations(document, recording.io());
  EXPECT_TRUE(outcome.document);
  EXPECT_FALSE(outcome.written);
  EXPECT_EQ(document["one_click_doc_full_v2"], true);
  EXPECT_TRUE(outcome.single_prompt);
}

}  // namespace
}  // namespace velmar::catalog
