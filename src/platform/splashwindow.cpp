#include "platform/splashwindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/x11errortrap.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Platform {
namespace {

struct Area {
  long left;
  long top;
  long width;
  long height;
};

// The 32-bit items of a CARDINAL property of the root window (at most
// `limit` of them); empty when it is missing or of another type.
std::vector<long> ReadCardinals(Display* display, Window root, const char* name, long limit) {
  std::vector<long> values;
  const Atom property = XInternAtom(display, name, True);
  if (property == 0) return values;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, root, property, 0, limit, False, XA_CARDINAL, &type, &format, &items, &after, &data);
  if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32) {
    // Format-32 items arrive as longs, whatever the size of a long.
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The work area the desktop leaves free of panels (_NET_WORKAREA: left,
// top, width, height per virtual desktop; the current one's); the whole
// screen without one.
Area WorkArea(Display* display, int screen) {
  const Window root = RootWindow(display, screen);
  const Area whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  const std::vector<long> areas = ReadCardinals(display, root, "_NET_WORKAREA", 4 * 64);
  const std::vector<long> current = ReadCardinals(display, root, "_NET_CURRENT_DESKTOP", 1);
  std::size_t desktop = current.empty() ? 0 : static_cast<std::uint32_t>(current[0]);
  if (4 * desktop + 4 > areas.size()) desktop = 0;
  if (areas.size() < 4) return whole;
  const long* chosen = areas.data() + 4 * desktop;
  // The position is signed, as window coordinates are.
  const Area area{static_cast<std::int32_t>(chosen[0]), static_cast<std::int32_t>(chosen[1]),
                  static_cast<std::uint32_t>(chosen[2]), static_cast<std::uint32_t>(chosen[3])};
  if (area.width == 0 || area.height == 0) return whole;
  return area;
}

// A window position as the protocol carries it (16 bits, signed).
int ToCoordinate(long value) { return static_cast<int>(std::clamp(value, -32768L, 32767L)); }

}  // namespace

struct SplashWindow::Impl {
  Display* display = nullptr;
  Colormap colormap = 0;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  // The image's rows as the server takes them; the image only points here.
  std::vector<char> data;
  int width = 0;
  int height = 0;

  // Requests the picture be put into the whole window.
  void Put() {
    XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }

  ~Impl() {
    if (display == nullptr) return;
    {
      X11ErrorTrap trap(display);
      if (image != nullptr) {
        image->data = nullptr;  // not Xlib's to free
        XDestroyImage(image);
      }
      if (gc != nullptr) XFreeGC(display, gc);
      if (window != 0) {
        XUnmapWindow(display, window);
        XDestroyWindow(display, window);
      }
      if (colormap != 0) XFreeColormap(display, colormap);
    }
    XCloseDisplay(display);
  }
};

SplashWindow::SplashWindow(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

SplashWindow::~SplashWindow() = default;

std::unique_ptr<SplashWindow> SplashWindow::Create(const std::uint8_t* pixels, int width, int height, bool alpha) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) return nullptr;
  Display* display = impl->display;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);

  // The pixels are copied as bytes into 32-bit pixels 0xAARRGGBB (or
  // 0x00RRGGBB); a server with another layout gets no splash.
  XVisualInfo visual{};
  if (!XMatchVisualInfo(display, screen, alpha ? 32 : 24, TrueColor, &visual) || visual.red_mask != 0xFF0000 ||
      visual.green_mask != 0xFF00 || visual.blue_mask != 0xFF) {
    return nullptr;
  }

  X11ErrorTrap trap(display);
  const Area work = WorkArea(display, screen);
  // Halves truncated towards zero, as C++ divides: a picture larger than
  // the work area overhangs it by the same amount on both sides (or one
  // pixel more on the right or below).
  const long x = work.left + (work.width - width) / 2;
  const long y = work.top + (work.height - height) / 2;

  impl->colormap = XCreateColormap(display, root, visual.visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = impl->colormap;
  attributes.border_pixel = 0;
  attributes.override_redirect = True;
  // Nothing repaints the window while the engine starts; a server that
  // keeps backing store restores it after another window covered it.
  attributes.backing_store = Always;
  impl->window = XCreateWindow(display, root, ToCoordinate(x), ToCoordinate(y), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, visual.depth, InputOutput, visual.visual,
                               CWColormap | CWBorderPixel | CWOverrideRedirect | CWBackingStore, &attributes);
  // Known by its class and process, so that tools (xwininfo, a
  // compositor's rules) tell it from the application's other windows.
  char name[] = "voxmira";
  char className[] = "SplashWindow";
  XClassHint hint{name, className};
  XSetClassHint(display, impl->window, &hint);
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, impl->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  impl->gc = XCreateGC(display, impl->window, 0, nullptr);

  impl->image = XCreateImage(display, visual.visual, static_cast<unsigned>(visual.depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (impl->image == nullptr || impl->image->bits_per_pixel != 32) return nullptr;
  // The bytes below are the pixels in little-endian order; Xlib swaps them
  // for a server of the other order.
  impl->image->byte_order = LSBFirst;
  const std::size_t rowStride = static_cast<std::size_t>(impl->image->bytes_per_line);
  impl->data.assign(rowStride * static_cast<std::size_t>(height), 0);
  impl->image->data = impl->data.data();
  const std::size_t sourceStride = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* source = pixels + sourceStride * static_cast<std::size_t>(row);
    char* target = impl->data.data() + rowStride * static_cast<std::size_t>(row);
    if (alpha) {
      std::memcpy(target, source, sourceStride);
      continue;
    }
    for (int column = 0; column < width; ++column) {
      std::memcpy(target + 4 * column, source + 3 * column, 3);  // the fourth byte stays 0
    }
  }

  XMapRaised(display, impl->window);
  // An override-redirect window is mapped at once, so the picture put
  // after the map lands in it.
  impl->Put();
  if (trap.Finish() != 0) return nullptr;
  return std::unique_ptr<SplashWindow>(new SplashWindow(std::move(impl)));
}

void SplashWindow::Show() {
  X11ErrorTrap trap(m_impl->display);
  XMapRaised(m_impl->display, m_impl->window);
  m_impl->Put();
}

}  // namespace Platform
