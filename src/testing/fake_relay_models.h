#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_service.h"

namespace velmar {

/// The relay's model-list interface on a fake service: GET "<root>/v1/skills/models" with
/// "type=image" or "type=image,video,audio", each answered by its own scripted reply
/// (by default 404 with a text body). The root may carry a path ("/relay") so that the
/// root address has to be worked out from an endpoint below it.
class FakeRelayModels {
 public:
  explicit FakeRelayModels(std::string root_path = "", bool tls = false);

  FakeService& service() { return service_; }
  /// The relay root: the service's base URL followed by the root path.
  std::string root() const;
  /// The image edit endpoint under the root.
  std::string edit_url() const;

  /// The reply to "?type=image" / to "?type=image,video,audio".
  void set_image_reply(FakeReply reply);
  void set_all_reply(FakeReply reply);

  /// The model-list requests received, in order.
  std::vector<FakeRequest> list_requests() const;
  /// Their "type" values, in order.
  std::vector<std::string> asked_types() const;

  /// A reply body listing `names` the usual way: {"object": "list", "data": [{"id": …}]}.
  static std::string list_body(const std::vector<std::string>& names);
  /// A reply body with `name` under "id" of a record nested `depth` lists deep.
  static std::string nested_body(std::string_view name, int depth);

 private:
  FakeReply reply_for(const FakeRequest& request);

  std::string root_path_;
  FakeService service_;
  /// Guards every member below.
  mutable std::mutex mutex_;
  FakeReply image_reply_ = FakeReply::text("not found", 404);
  FakeReply all_reply_ = FakeReply::text("not found", 404);
};

}  // namespace velmar
