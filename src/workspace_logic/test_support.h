#pragma once

// A small entry catalog for the task page's tests: one category of each kind the page
// treats apart, with catalog styles, prompts and reference flags where a test needs them;
// and the snapshots of a test's tables as a catalog publishes them.

#include <memory>
#include <string>

#include "catalog/tables.h"
#include "workspace_logic/task_styles.h"

namespace velmar::testing {

/// The snapshot of `tables` as the catalog publishes it: `published` stays while the value
/// is equal to it and is replaced by a new snapshot when the test changed the value.
inline catalog::EntryTablesSnapshot republish(catalog::EntryTablesSnapshot& published,
                                              const catalog::EntryTables& tables) {
  if (!published || *published != tables)
    published = std::make_shared<const catalog::EntryTables>(tables);
  return published;
}

/// The test catalog; `entry(key, playbook_index, playbook)` opens one of its playbooks.
struct TaskTestCatalog {
  catalog::EntryTables tables;
  std::unique_ptr<catalog::CatalogMaps> maps = std::make_unique<catalog::CatalogMaps>();
  catalog::FixedTables fixed = catalog::fixed_tables();

  TaskTestCatalog() {
    tables.IMG2IMG_METHODS = {
        {"详情页套图", "", "detail_page"},       {"POD产品一键套图", "", "smart_mockup"},
        {"自定义图生图", "", "custom_img2img"},  {"参考图出图", "", "reference_render"},
        {"元素融合", "", "element_fusion"},      {"宠物换装", "", "pet_outfit"},
        {"风格迁移", "", "style_transfer"},      {"图案裂变", "", "pattern_remix"},
        {"没有通用风格的分类", "", "plain_kind"}};
    fixed.GENERIC_TERTIARY_STYLES.set("图案裂变", {"甲", "乙"});
    maps->CATALOG_STYLE_DEFINITIONS.set({"detail_page", "主图"},
                                        {{"自定义主图", std::nullopt, "主图通用规则"},
                                         {"白底", "detail/white.png", "白底 prompt"},
                                         {"场景", std::nullopt, ""},
                                         {"无提示", std::nullopt, "  "}});
    maps->CATALOG_STYLE_PROMPTS.set({"detail_page", "主图", "场景"},
                                    {"p1", "p2", "p3", "p4", "p5", "p6"});
    maps->CATALOG_STYLE_DEFINITIONS.set({"style_transfer", "油画"},
                                        {{"自定义油画", std::nullopt, ""},
                                         {"梵高", "style/vg.png", "梵高风格"},
                                         {"莫奈", "style/monet.png", "  莫奈风格  "},
                                         {"毕加索", "style/pc.png", ""},
                                         {"外部", "../outside.png", "外部图"}});
    maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "梵高"}, {"vg1", "vg2"});
    maps->CATALOG_STYLE_PROMPTS.set({"style_transfer", "油画", "毕加索"},
                                    {"pc1", "pc2", "pc3", "pc4"});
    maps->CATALOG_STYLE_REFERENCE_ENABLED.set({"style_transfer", "油画", "梵高"}, true);
    maps->CATALOG_STYLE_REFERENCE_ENABLED.set({"style_transfer", "油画", "莫奈"}, true);
    maps->CATALOG_STYLE_REFERENCE_ENABLED.set({"style_transfer", "油画", "外部"}, true);
  }

  /// The entry of playbook `playbook` (card `playbook_index`) in the category of `key`.
  TaskEntry entry(const std::string& key, int playbook_index, const std::string& playbook) const {
    int index = 0;
    for (std::size_t i = 0; i < tables.IMG2IMG_METHODS.size(); ++i)
      if (tables.IMG2IMG_METHODS[i].key == key) index = static_cast<int>(i);
    return {&tables, maps.get(), &fixed, index, playbook_index, playbook};
  }
};

}  // namespace velmar::testing
