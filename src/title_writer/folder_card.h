#pragma once

// One folder card of the title writer page: a marked title, a hint line, an editable path
// field bound to the page's folder variable, a browse button and an open-folder button.

#include <functional>
#include <string>

#include "rounded_widgets/rounded_panel.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// The card (see the file comment). The open-folder button reads the card's own variable
/// at the moment of the click.
class FolderCard : public RoundedPanel {
 public:
  /// Builds the card in `parent` at grid row 0, column `column` (6 px of the 12 px gap on
  /// its inner side); `browse` runs the folder chooser, `open` gets the field's text.
  FolderCard(tk::Widget& parent, int column, const std::string& title, const std::string& hint,
             tk::StringVar& variable, std::function<void()> browse,
             std::function<void(const std::string&)> open);

  tk::Label& title_label() { return title_label_; }
  tk::Label& hint_label() { return hint_label_; }
  tk::TtkEntry& entry() { return entry_; }
  tk::Frame& buttons() { return buttons_; }
  tk::TtkButton& browse_button() { return browse_; }
  tk::TtkButton& open_button() { return open_; }

 private:
  tk::Label title_label_;
  tk::Label hint_label_;
  tk::TtkEntry entry_;
  tk::Frame buttons_;
  tk::TtkButton browse_;
  tk::TtkButton open_;
};

}  // namespace velmar
