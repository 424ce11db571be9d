#pragma once

// The workspace's batch image tool page: a home screen and a task screen. No operation
// on images is offered yet, so the task screen's start stays disabled and says why.

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "rounded_widgets/rounded_button.h"
#include "tk/widget.h"

namespace velmar {

/// The batch image tool page.
class BatchImageTool : public tk::Frame {
 public:
  explicit BatchImageTool(tk::Widget& master);

  /// Shows the home screen or the task screen (the other is taken out of the grid).
  void show_home_screen();
  void show_task_screen();
  /// Restyles the page in the light or the dark colours.
  void apply_theme(bool light);

  std::string mode = "rename";
  std::shared_ptr<StopEvent> stop_event = std::make_shared<StopEvent>();
  tk::Frame& home_screen() { return home_; }
  tk::Frame& task_screen() { return task_; }
  RoundedButton& start_button() { return *start_btn_; }
  tk::Label& start_reason() { return reason_; }

 private:
  tk::Frame home_;
  tk::Label home_title_;
  std::unique_ptr<RoundedButton> open_btn_;
  tk::Frame task_;
  std::unique_ptr<RoundedButton> back_btn_;
  std::unique_ptr<RoundedButton> start_btn_;
  tk::Label reason_;
};

}  // namespace velmar
