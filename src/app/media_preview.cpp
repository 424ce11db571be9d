/*
 * Puts the files a preview can step through in order, shows one at a time in a dark window and
 * hands videos to the desktop's program. The app function at the end builds the sequence, opens
 * the window and calls show() for the first file. After that the buttons go through step() and a
 * new canvas size through refit(), both ending in show(). Index and fitted size change only once
 * the new image is drawn, so a failed load leaves them matching what is visible.
 */
#include "app/media_preview.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "app/main_preview_grid.h"
#include "app/product_image_app.h"
#include "base/path_text.h"
#include "images/thumbnail.h"
#include "platform/shell_open.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

/// The canvas size used before the window is laid out.
constexpr PixelSize kDefaultCanvas{1000, 700};

}  // namespace

// Orders the cards by number and leaves finding `file` to media_sequence_as_shown(). For picture c
// and the cards c (number 3), a video (number 2) and a (number 1), the paths become a, c and the
// index 1.
MediaSequence media_sequence(const std::vector<MediaCardFacts>& cards,
                             const std::filesystem::path& file) {
  const bool video = is_video_path(file);
  std::vector<MediaCardFacts> same_kind;
  for (const MediaCardFacts& card : cards)
    if (!card.path.empty() && card.is_video == video) same_kind.push_back(card);
  std::stable_sort(
      same_kind.begin(), same_kind.end(),
      [](const MediaCardFacts& a, const MediaCardFacts& b) { return a.number < b.number; });
  MediaSequence out;
  for (const MediaCardFacts& card : same_kind) out.paths.push_back(card.path);
  return media_sequence_as_shown(out.paths, file);
}

MediaSequence media_sequence_as_shown(const std::vector<std::filesystem::path>& shown,
                                      const std::filesystem::path& file) {
  const bool video = is_video_path(file);
  MediaSequence out;
  for (const std::filesystem::path& path : shown)
    if (!path.empty() && is_video_path(path) == video) out.paths.push_back(path);
  // Paths are compared as spelled: another spelling of the same file counts as absent and is
  // appended. Of duplicates the first match gives the index.
  auto found = std::find(out.paths.begin(), out.paths.end(), file);
  if (found == out.paths.end()) {
    out.paths.push_back(file);
    // push_back invalidates the end iterator, so the position is taken anew.
    found = out.paths.end() - 1;
  }
  out.index = static_cast<std::size_t>(found - out.paths.begin());
  return out;
}

bool media_open_allowed(const std::filesystem::path& file) {
  if (!file.is_absolute() || !is_video_path(file)) return false;
  std::error_code error;
  // symlink_status does not follow a link, so a link to a video is refused. With the error code
  // passed, a missing file gives another type, hence false, instead of an exception.
  return std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::regular;
}

MediaPreviewWindow::MediaPreviewWindow(tk::Widget& parent, MediaSequence sequence, Hooks hooks)
    // A class of its own keeps the themes' repaint of child windows off its dark canvas.
    : tk::Toplevel(parent, {{"-class", "MediaPreview"}, {"-background", "#202020"}}),
      canvas(*this, {{"-background", "#202020"}, {"-highlightthickness", 0}}),
      controls(*this, {{"-padding", 8}}),
      previous_btn(controls, {{"-text", "◀ 上一个"}}),
      next_btn(controls, {{"-text", "下一个 ▶"}}),
      open_btn(controls, {{"-text", "用默认程序播放"}}),
      sequence_(std::move(sequence)),
      hooks_(std::move(hooks)) {
  // Packed before the canvas: pack hands out space in this order, so in a small window the canvas
  // shrinks and the buttons keep their place.
  controls.pack({{"-side", "bottom"}, {"-fill", "x"}});
  canvas.pack({{"-side", "top"}, {"-fill", "both"}, {"-expand", true}});
  previous_btn.pack({{"-side", "left"}});
  next_btn.pack({{"-side", "left"}, {"-padx", 8}});
  previous_btn.configure({{"-command", command([this] { step(-1); })}});
  next_btn.configure({{"-command", command([this] { step(1); })}});
  open_btn.configure({{"-command", command([this] { open_video(); })}});
  // The shown item stays centred when the canvas changes size, and a picture is fitted
  // to the new size once the resizing has settled.
  // Closing the window deletes its photo at once; the window object itself goes when the
  // next child window opens.
  bind("<Destroy>", [this](const tk::Event& event) {
    // A toplevel's binding also receives the events of the widgets inside it; without the check
    // the photo would go when a child is destroyed.
    if (event.widget == path()) photo_.reset();
  });
  canvas.bind("<Configure>", [this](const tk::Event& event) {
    canvas.coords("media", {event.width / 2.0, event.height / 2.0});
    // A further size change replaces the waiting refit, so a burst of them scales the picture
    // once.
    if (refit_timer_) after_cancel(*refit_timer_);
    refit_timer_ = after_idle([this] {
      refit_timer_.reset();
      refit();
    });
  });
}

void MediaPreviewWindow::refit() {
  if (sequence_.paths.empty() || is_video_path(sequence_.paths.at(sequence_.index))) return;
  const int width = canvas.winfo_width();
  const int height = canvas.winfo_height();
  // Tk reports 1 for a canvas not laid out yet; an unchanged size ends here without reading the
  // file again.
  if (width <= 1 || height <= 1 || (width == fitted_width_ && height == fitted_height_)) return;
  try {
    show(sequence_.index);
  } catch (const std::exception&) {
    // The picture shown before stays; a step to it reports the error.
  }
}

void MediaPreviewWindow::show(std::size_t index) {
  const std::filesystem::path& file = sequence_.paths.at(index);
  const bool video = is_video_path(file);
  int width = canvas.winfo_width();
  int height = canvas.winfo_height();
  if (width <= 1 || height <= 1) {
    width = kDefaultCanvas.width;
    height = kDefaultCanvas.height;
  }
  // A transparent picture shows the dark canvas through its transparent areas.
  const PixelBuffer pixels =
      video ? video_tile() : image_thumbnail(file, {width, height}, {.keep_alpha = true});
  // Like the pixels, the photo is made before the canvas is touched: when the file cannot be read,
  // the exception leaves the old picture, index and title in place.
  tk::PhotoImage photo =
      pixels.bands == 4
          ? tk::PhotoImage::from_rgba(interp(), pixels.width, pixels.height, pixels.pixels.data())
          : tk::PhotoImage::from_rgb(interp(), pixels.width, pixels.height, pixels.pixels.data());
  canvas.delete_items("media");
  canvas.create("image", {width / 2.0, height / 2.0},
                {{"-image", photo.name()}, {"-anchor", "center"}, {"-tags", "media"}});
  // The canvas knows the photo only by name, so it must be kept here; the old one is released
  // after its item is gone.
  photo_ = std::move(photo);
  fitted_width_ = width;
  fitted_height_ = height;
  sequence_.index = index;
  title(display_path_text(file.filename()));
  previous_btn.configure({{"-state", index == 0 ? "disabled" : "normal"}});
  // With three files, index 2 gives 3 >= 3 and disables the button; a single file disables both.
  next_btn.configure({{"-state", index + 1 >= sequence_.paths.size() ? "disabled" : "normal"}});
  if (video) {
    open_btn.pack({{"-side", "right"}});
  } else {
    open_btn.pack_forget();
  }
}

void MediaPreviewWindow::step(int offset) {
  // Signed, so stepping back from 0 gives -1 and is refused instead of wrapping to a huge index.
  const long long target = static_cast<long long>(sequence_.index) + offset;
  if (target < 0 || target >= static_cast<long long>(sequence_.paths.size())) return;
  try {
    show(static_cast<std::size_t>(target));
  } catch (const std::exception& error) {
    hooks_.report_error(error.what());
  }
}

void MediaPreviewWindow::open_video() {
  const std::filesystem::path file = std::filesystem::absolute(sequence_.paths.at(sequence_.index));
  if (!media_open_allowed(file)) {
    hooks_.report_error("无法打开视频：" + display_path_text(file.filename()));
    return;
  }
  hooks_.open_file(file.lexically_normal());
}

void ProductImageApp::_open_media_preview(const std::filesystem::path& path) {
  open_media_preview_window(path);
}

// With `shown` the sequence follows that page's order, without it the card numbers. Returns null
// after reporting an error; otherwise the pointer is borrowed, as child_windows_ owns the window.
MediaPreviewWindow* ProductImageApp::open_media_preview_window(
    const std::filesystem::path& path, const std::vector<std::filesystem::path>* shown) {
  auto report = [this](const std::string& text) {
    tk::dialogs().message_box(this, tk::MessageKind::error, "预览失败", text);
  };
  std::unique_ptr<MediaPreviewWindow> owned;
  try {
    std::vector<MediaCardFacts> cards;
    for (const auto& card : main_window_->preview_grid()->cards())
      cards.push_back({card->path, card->number, card->is_video});
    MediaPreviewWindow::Hooks hooks;
    hooks.report_error = report;
    hooks.open_file = [this](const std::filesystem::path& file) {
      return shell_open_ ? shell_open_(file) : platform::shell_open(file);
    };
    owned = std::make_unique<MediaPreviewWindow>(
        *this, shown ? media_sequence_as_shown(*shown, path) : media_sequence(cards, path), hooks);
    MediaPreviewWindow& win = *owned;
    win.title(display_path_text(path.filename()));
    win.geometry("1000x760");
    win.minsize(640, 480);
    win.transient(*this);
    try {
      if (_app_icon_photo) win.iconphoto(false, {&*_app_icon_photo});
    } catch (const tk::TclError&) {
      // The window goes without the program icon.
    }
    owned->show(owned->index());
  } catch (const std::exception& error) {
    // Removes the half-built window before the error box opens.
    owned.reset();
    report(error.what());
    return nullptr;
  }
  drop_closed_child_windows();
  MediaPreviewWindow* window = owned.get();
  child_windows_.push_back(std::move(owned));
  return window;
}

}  // namespace velmar
