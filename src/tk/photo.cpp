/*
 * Ties a named Tk photo image to a move-only object: images are created under a fresh serial name,
 * pixels go through Tk's C photo interface, and release() deletes the image. The handle is looked
 * up by name for each access, so an image deleted elsewhere gives an error and not a stale
 * pointer. An empty name marks an object that owns nothing.
 */
#include "tk/photo.h"

#include <tk.h>

namespace velmar::tk {

namespace {

std::string new_image_name(Interp& interp) {
  return "velmar_img" + std::to_string(interp.next_serial());
}

}  // namespace

// Only takes over the name; the callers create the Tk image just before or just after.
PhotoImage::PhotoImage(Interp& interp, std::string name)
    : interp_(&interp), alive_(interp.alive_token()), name_(std::move(name)) {}

// After the delegated constructor the object counts as constructed, so if the create command
// throws, the destructor still runs and release() attempts a delete.
PhotoImage::PhotoImage(Interp& interp, int width, int height)
    : PhotoImage(interp, new_image_name(interp)) {
  interp.call({"image", "create", "photo", name_, "-width", width, "-height", height});
}

PhotoImage PhotoImage::from_rgba(Interp& interp, int width, int height, const std::uint8_t* rgba) {
  PhotoImage image(interp, width, height);
  image.put_rgba(0, 0, width, height, rgba);
  return image;
}

PhotoImage PhotoImage::from_rgb(Interp& interp, int width, int height, const std::uint8_t* rgb) {
  PhotoImage image(interp, width, height);
  Tk_PhotoImageBlock block;
  // The Tk field is not const, but the put call only reads the pixels and copies them.
  block.pixelPtr = const_cast<unsigned char*>(rgb);
  block.width = width;
  block.height = height;
  // Rows are packed without padding: a width of 2 gives 6 bytes per row.
  block.pitch = width * 3;
  block.pixelSize = 3;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  // An alpha offset outside the pixel makes every pixel opaque.
  block.offset[3] = 3;
  if (Tk_PhotoPutBlock(interp.raw(), static_cast<Tk_PhotoHandle>(image.handle()), &block, 0, 0,
                       width, height, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    throw tcl_error(interp);
  }
  return image;
}

PhotoImage PhotoImage::from_file(Interp& interp, const std::filesystem::path& file) {
  std::string name = new_image_name(interp);
  // The object is built after this succeeds, so a failed read leaves nothing to release.
  interp.call({"image", "create", "photo", name, "-file", file.string()});
  return PhotoImage(interp, name);
}

PhotoImage PhotoImage::from_data(Interp& interp, std::string_view bytes) {
  std::string name = new_image_name(interp);
  interp.call({"image", "create", "photo", name, "-data", Bytes{std::string(bytes)}});
  return PhotoImage(interp, name);
}

PhotoImage::PhotoImage(PhotoImage&& other) noexcept
    : interp_(other.interp_), alive_(std::move(other.alive_)), name_(std::move(other.name_)) {
  // A moved-from string has unspecified content. Clearing it keeps the source's destructor from
  // deleting the image that now belongs here.
  other.name_.clear();
}

PhotoImage& PhotoImage::operator=(PhotoImage&& other) noexcept {
  if (this != &other) {
    // Must come before name_ is overwritten, or the old image could no longer be deleted.
    release();
    interp_ = other.interp_;
    alive_ = std::move(other.alive_);
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

PhotoImage::~PhotoImage() { release(); }

void PhotoImage::release() {
  // The token is tested before interp_ is used, because that pointer dangles once the interpreter
  // has ended.
  if (name_.empty() || !alive_ || !*alive_) return;
  // Runs from the destructor and the noexcept move assignment, where an escaping exception would
  // terminate the program.
  try {
    interp_->call({"image", "delete", name_});
  } catch (const std::exception&) {
    // Deleted elsewhere or called from the wrong thread: nothing more to free here.
  }
  name_.clear();
}

// Returns void* because photo.h does not include tk.h; the callers here cast it back.
void* PhotoImage::handle() const {
  interp_->check_thread();
  Tk_PhotoHandle photo = Tk_FindPhoto(interp_->raw(), name_.c_str());
  if (photo == nullptr) throw TclError("没有这个图片：" + name_);
  return photo;
}

int PhotoImage::width() const {
  int w = 0, h = 0;
  Tk_PhotoGetSize(static_cast<Tk_PhotoHandle>(handle()), &w, &h);
  return w;
}

int PhotoImage::height() const {
  int w = 0, h = 0;
  Tk_PhotoGetSize(static_cast<Tk_PhotoHandle>(handle()), &w, &h);
  return h;
}

void PhotoImage::put_rgba(int x, int y, int width, int height, const std::uint8_t* rgba) {
  Tk_PhotoImageBlock block;
  block.pixelPtr = const_cast<unsigned char*>(rgba);
  block.width = width;
  block.height = height;
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  // COMPOSITE_SET overwrites the old pixels, alpha included, instead of blending over them.
  if (Tk_PhotoPutBlock(interp_->raw(), static_cast<Tk_PhotoHandle>(handle()), &block, x, y, width,
                       height, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
    throw tcl_error(*interp_);
  }
}

Rgba PhotoImage::pixel(int x, int y) const {
  Tk_PhotoImageBlock block;
  Tk_PhotoGetImage(static_cast<Tk_PhotoHandle>(handle()), &block);
  if (x < 0 || y < 0 || x >= block.width || y >= block.height) {
    throw TclError("像素坐标超出图片范围");
  }
  // With 2 RGBA pixels per row the pitch is 8, so pixel (1, 1) starts at byte 8 + 4 = 12. The
  // range check has to come first, since this reads Tk's pixel memory directly.
  const unsigned char* p = block.pixelPtr + y * block.pitch + x * block.pixelSize;
  Rgba out;
  out.r = p[block.offset[0]];
  out.g = p[block.offset[1]];
  out.b = p[block.offset[2]];
  out.a = block.pixelSize >= 4 ? p[block.offset[3]] : 255;
  return out;
}

}  // namespace velmar::tk
