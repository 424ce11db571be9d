/*
 * Drives the model dialog against a fake relay and checks the list boxes, the recorded message
 * boxes and the settings file. Changes are made by pressing the buttons with invoke(), which also
 * covers the wiring done in the constructor; only the last test calls the app directly. The
 * fixture installs its service values before it builds the main window, so the window starts with
 * the fake relay's address and key.
 */
#include "app/manage_models_dialog.h"

#include <gtest/gtest.h>

#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "records/provider_tables.h"
#include "records/settings_file.h"
#include "settings/test_support.h"
#include "testing/fake_relay_models.h"
#include "testing/xvfb_fixture.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

// A recognisable value, so that the tests can search the saved file for it and compare it with the
// request header.
constexpr const char* RELAY_KEY = "sk-relay-dialog-key";

std::vector<std::string> items(tk::Widget& list) {
  return list.call({"get", 0, "end"}).as_strings();
}

std::vector<std::string> builtin_names(std::string_view provider) {
  std::vector<std::string> names;
  for (std::string_view name : builtin_model_options_for(provider)) names.emplace_back(name);
  return names;
}

// A missing file reads as an empty string, which lets a test state that nothing has been saved
// yet.
std::string saved_bytes() {
  return std::filesystem::exists(_settings_file()) ? read_file_bytes(_settings_file()) : "";
}

/// A main window whose built-in relay is the fake relay on the loopback.
class ManageModels : public ::testing::Test {
 protected:
  // The relay member already exists when this body runs, so its address can be put into the
  // services. The window comes last because it copies key, address and model into its variables
  // while it is being built.
  ManageModels() {
    BuiltinServices services;
    services.builtin_api_key = RELAY_KEY;
    services.builtin_edit_url = relay.edit_url();
    services.relay_base_url = relay.edit_url();
    scoped = std::make_unique<ScopedBuiltinServices>(services);
    f = std::make_unique<MainWindowFixture>();
  }

  ProductImageApp& app() { return *f->app; }
  std::string model() { return app().main_window().vars().model_var.get(); }
  const tk::RecordingDialogs::Call& last_box() { return f->dialogs.calls.back(); }

  // The order of these members matters at the end too: destruction runs backwards, so the window
  // goes first, then the service values, then the relay.
  FakeRelayModels relay{"/relay"};
  std::unique_ptr<ScopedBuiltinServices> scoped;
  std::unique_ptr<MainWindowFixture> f;
};

TEST_F(ManageModels, TheWindowShowsBothListsForTheCurrentProvider) {
  // An empty provider exercises the fallback to the built-in one. The two checks below differ on
  // purpose: provider() gives the stored name, the title its display text.
  app().main_window().vars().provider_var.set("");
  ASSERT_TRUE(f->show_window());
  ManageModelsDialog& d = app().manage_models_dialog();
  // A window is mapped through events, so the loop keeps processing them until the dialog is on
  // screen.
  EXPECT_TRUE(wait_until([&] {
    f->interp->update();
    return d.winfo_ismapped();
  }));
  EXPECT_EQ(d.provider(), "中转站");
  EXPECT_EQ(d.title(), "管理模型 - 接口");
  EXPECT_TRUE(starts_with(d.geometry(), "720x520")) << d.geometry();
  EXPECT_EQ(d.wm("transient").str(), app().path());
  EXPECT_EQ(items(d.builtin_list), builtin_names("中转站"));
  EXPECT_TRUE(items(d.custom_list).empty());
  for (tk::Widget* list : {&d.builtin_list, &d.custom_list}) {
    EXPECT_EQ(list->cget("-selectmode").str(), "single");
    EXPECT_FALSE(list->cget("-exportselection").as_bool());
  }
  EXPECT_EQ(d.new_model_entry.get(), model());
  std::vector<std::string> buttons;
  for (const std::string& child :
       f->interp->call({"pack", "slaves", d.button_row.path()}).as_strings())
    buttons.push_back(f->interp->call({child, "cget", "-text"}).str());
  EXPECT_EQ(buttons, (std::vector<std::string>{"新增到列表", "删除选中自定义模型",
                                               "使用选中的内置模型", "从接口读取模型", "关闭"}));

  // The provider is read when a dialog opens, so a second dialog is needed to see the change; the
  // relay button must be absent there.
  app().main_window().vars().provider_var.set("OpenAI");
  ManageModelsDialog& other = app().manage_models_dialog();
  EXPECT_EQ(other.title(), "管理模型 - OpenAI");
  EXPECT_FALSE(other.relay_btn.has_value());
  EXPECT_EQ(items(other.builtin_list), builtin_names("OpenAI"));
}

TEST_F(ManageModels, AddingKeepsTheListDistinctAndSavesAtOnce) {
  ManageModelsDialog& d = app().manage_models_dialog();
  // The current model is built in.
  d.add_btn.invoke();
  EXPECT_EQ(last_box().title, "提示");
  EXPECT_EQ(last_box().text, "这个模型已经存在。");
  EXPECT_EQ(last_box().parent, d.path());
  // The duplicate is refused before anything is appended or saved, so there is still no file.
  EXPECT_EQ(saved_bytes(), "");

  d.new_model_entry.set_text("   ");
  d.add_btn.invoke();
  EXPECT_EQ(last_box().kind, tk::MessageKind::warning);
  EXPECT_EQ(last_box().text, "请输入模型名称。");

  // Surrounding spaces are cut off, so "my-model" is stored; "MY-MODEL" then counts as a different
  // name and is appended after it.
  d.new_model_entry.set_text("  my-model  ");
  d.add_btn.invoke();
  d.new_model_entry.set_text("MY-MODEL");
  d.add_btn.invoke();
  EXPECT_EQ(items(d.custom_list), (std::vector<std::string>{"my-model", "MY-MODEL"}));
  // The added name became the current model, but the save's collection forces the
  // built-in model into the window again, as every collection does.
  EXPECT_EQ(model(), builtin_services()->builtin_model);
  const Json saved = parse_json(saved_bytes());
  EXPECT_EQ(saved["custom_model_options"]["中转站"], Json::array({"my-model", "MY-MODEL"}));
  // The window holds the key in a variable, yet the save must not write it to the file.
  EXPECT_FALSE(contains(saved_bytes(), RELAY_KEY));
  EXPECT_EQ(app().settings_in_memory(), Json::object()) << "the window's record is not replaced";
}

TEST_F(ManageModels, DeletingAndTakingABuiltInModelActOnTheirOwnList) {
  // Filled before the dialog opens, because the constructor copies the names into the list box.
  app().providers().custom_model_options["中转站"] = Json::array({"mine-1", "mine-2"});
  ManageModelsDialog& d = app().manage_models_dialog();
  d.delete_btn.invoke();
  EXPECT_EQ(last_box().text, "请先选择要删除的自定义模型。");

  // The spaces check that the current model is trimmed before it is compared with the removed
  // name.
  app().main_window().vars().model_var.set(" mine-1 ");
  // Both boxes hold a selection at once here. Row 1 of the built-in list is not touched again and
  // is what the use button takes at the end of the test.
  d.builtin_list.call({"selection", "set", 1});
  d.custom_list.call({"selection", "set", 0});
  d.delete_btn.invoke();
  EXPECT_EQ(items(d.custom_list), std::vector<std::string>{"mine-2"});
  EXPECT_EQ(model(), provider_default_model("中转站")) << "the removed current model";
  EXPECT_EQ(parse_json(saved_bytes())["custom_model_options"]["中转站"], Json::array({"mine-2"}));
  // The built-in list keeps its own selection.
  EXPECT_EQ(d.builtin_list.call({"curselection"}).as_strings(), std::vector<std::string>{"1"});

  // A list box that no longer matches the list changes nothing.
  app().providers().custom_model_options["中转站"] = Json::array();
  // The box still shows "mine-2" at row 0 while the array is empty, so position 0 is out of range
  // and the press returns before the save.
  d.custom_list.call({"selection", "set", 0});
  const std::string before = saved_bytes();
  d.delete_btn.invoke();
  EXPECT_EQ(saved_bytes(), before);

  d.use_builtin_btn.invoke();
  EXPECT_EQ(model(), builtin_names("中转站")[1]);
  EXPECT_FALSE(d.alive()) << "the dialog closes";
  EXPECT_EQ(saved_bytes(), before) << "taking a built-in model saves nothing";
}

TEST_F(ManageModels, TheRelayReadFillsThePersonalListAndReports) {
  // One of the two list requests meets this 404 while the other gets the names, so a single failed
  // address must not end the read.
  relay.set_image_reply(FakeReply::text("no such route", 404));
  relay.set_all_reply(FakeReply::text(
      FakeRelayModels::list_body({builtin_names("中转站")[0], "relay-1", "relay-2"})));
  ManageModelsDialog& d = app().manage_models_dialog();
  ASSERT_TRUE(d.relay_btn.has_value());
  d.relay_btn->invoke();
  EXPECT_EQ(last_box().kind, tk::MessageKind::info);
  EXPECT_EQ(last_box().title, "成功");
  EXPECT_EQ(last_box().text, "已读取 3 个模型，并加入模型列表。");
  EXPECT_EQ(last_box().parent, app().path());
  ASSERT_EQ(relay.list_requests().size(), 2U);
  EXPECT_EQ(relay.list_requests()[0].header("Authorization"), std::string("Bearer ") + RELAY_KEY);
  // The message counts all 3 names received, but only two land here: the first is already a
  // built-in model.
  EXPECT_EQ(items(d.custom_list), (std::vector<std::string>{"relay-1", "relay-2"}));
  const std::string saved = saved_bytes();
  EXPECT_EQ(parse_json(saved)["custom_model_options"]["中转站"],
            Json::array({"relay-1", "relay-2"}));
  EXPECT_FALSE(contains(saved, RELAY_KEY));

  // A relay without names: the reason is shown, and the press still redraws and saves.
  relay.set_all_reply(FakeReply::json(Json::object()));
  // With the file removed, its return proves that the second press saved although no name arrived.
  std::filesystem::remove(_settings_file());
  d.relay_btn->invoke();
  EXPECT_EQ(last_box().kind, tk::MessageKind::warning);
  // The reason shown is the 404 and not the empty answer from the other address.
  EXPECT_TRUE(contains(last_box().text, "原因：HTTP 404: no such route")) << last_box().text;
  EXPECT_TRUE(std::filesystem::exists(_settings_file()));
}

TEST_F(ManageModels, OnlyTheRelayReadsItsModelList) {
  app().fetch_relay_models("OpenAI");
  EXPECT_EQ(last_box().text, "只有当前兼容接口支持一键读取模型。");
  // A typed host never receives the built-in key.
  app().main_window().vars().base_url_var.set("https://typed.example/v1/images/edits");
  app().fetch_relay_models("中转站");
  EXPECT_EQ(last_box().kind, tk::MessageKind::warning);
  // Checked after both calls, so it covers both refusals: neither the other provider nor the typed
  // address led to a list request at the relay.
  EXPECT_TRUE(relay.list_requests().empty());
}

}  // namespace
}  // namespace velmar
