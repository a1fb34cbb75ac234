#include "platform/x11hotkeys.h"

#include <cstdio>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "platform/x11errortrap.h"

// Last: Xlib's macros (None, Status, Bool...) must not reach other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace Platform {
namespace {

static_assert(k_hotKeyShift == ShiftMask && k_hotKeyControl == ControlMask && k_hotKeyAlt == Mod1Mask &&
              k_hotKeySuper == Mod4Mask);

// Caps Lock and Num Lock (Mod2 on every common layout) change nothing about
// which hot key was pressed.
constexpr unsigned k_ignoredLocks = LockMask | Mod2Mask;
constexpr unsigned k_lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifier bits of a key event's state; the bits above are buttons.
constexpr unsigned k_modifierBits = 0xFF;

std::string KeyName(unsigned modifiers, unsigned long keysym) {
  std::string name;
  if (modifiers & ShiftMask) name += "Shift+";
  if (modifiers & ControlMask) name += "Ctrl+";
  if (modifiers & Mod1Mask) name += "Alt+";
  if (modifiers & Mod4Mask) name += "Super+";
  const char* keyName = XKeysymToString(static_cast<KeySym>(keysym));
  if (keyName) {
    name += keyName;
  } else {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%lx", keysym);
    name += buffer;
  }
  return name;
}

}  // namespace

struct X11HotKeys::Impl {
  struct HotKey {
    int id;
    unsigned modifiers;
    unsigned long keysym;
    KeyCode keycode;
    bool down;  // pressed and not yet released: repeats fire nothing
  };

  Display* display = nullptr;
  Window root = 0;
  std::vector<HotKey> keys;

  HotKey* Find(int id) {
    for (HotKey& key : keys) {
      if (key.id == id) return &key;
    }
    return nullptr;
  }

  void Ungrab(KeyCode keycode, unsigned modifiers) {
    for (unsigned locks : k_lockVariants) XUngrabKey(display, keycode, modifiers | locks, root);
  }

  // The first X error code of the grabs (0: all granted). Some variants may
  // be granted when another fails: they are given back, so that the key is
  // either wholly ours or not at all.
  int Grab(KeyCode keycode, unsigned modifiers) {
    int error = 0;
    {
      X11ErrorTrap trap(display);
      for (unsigned locks : k_lockVariants) {
        XGrabKey(display, keycode, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
      }
      error = trap.Finish();
    }
    if (error != 0) {
      X11ErrorTrap trap(display);
      Ungrab(keycode, modifiers);
    }
    return error;
  }

  // A release directly followed by a press of the same key at the same
  // time is the server's auto-repeat, where detectable auto-repeat is not
  // supported.
  bool IsRepeatRelease(const XKeyEvent& release) {
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
  }
};

X11HotKeys::X11HotKeys() : m_impl(std::make_unique<Impl>()) {
  m_impl->display = XOpenDisplay(nullptr);
  if (!m_impl->display) return;
  m_impl->root = DefaultRootWindow(m_impl->display);
  // Held keys then repeat as presses alone, which Poll ignores until the
  // release.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(m_impl->display, True, &supported);
}

X11HotKeys::~X11HotKeys() {
  if (!m_impl->display) return;
  for (const Impl::HotKey& key : m_impl->keys) m_impl->Ungrab(key.keycode, key.modifiers);
  XCloseDisplay(m_impl->display);
}

bool X11HotKeys::IsOpen() const { return m_impl->display != nullptr; }

bool X11HotKeys::IsRegistered(int id) const { return m_impl->Find(id) != nullptr; }

bool X11HotKeys::Register(int id, unsigned modifiers, unsigned long keysym) {
  modifiers &= k_modifierBits & ~k_ignoredLocks;
  const std::string name = KeyName(modifiers, keysym);
  if (!m_impl->display) {
    Print(1, "The hot key %s cannot be registered: no X display", name.c_str());
    return false;
  }
  if (Impl::HotKey* existing = m_impl->Find(id)) {
    if (existing->modifiers == modifiers && existing->keysym == keysym) return true;
  }
  const KeyCode keycode = XKeysymToKeycode(m_impl->display, static_cast<KeySym>(keysym));
  if (keycode == 0) {
    Print(1, "The hot key %s cannot be registered: the key is not on the keyboard", name.c_str());
    return false;
  }
  for (const Impl::HotKey& other : m_impl->keys) {
    // Both would be one grab: ungrabbing either would end the other.
    if (other.id != id && other.keycode == keycode && other.modifiers == modifiers) {
      Print(1, "The hot key %s cannot be registered as %d: it is already hot key %d", name.c_str(), id, other.id);
      return false;
    }
  }

  const int error = m_impl->Grab(keycode, modifiers);
  if (error != 0) {
    if (error == BadAccess) {
      Print(1, "The hot key %s cannot be registered: another application holds it", name.c_str());
    } else {
      Print(1, "The hot key %s cannot be registered: X error %d", name.c_str(), error);
    }
    return false;
  }

  if (Impl::HotKey* existing = m_impl->Find(id)) {
    m_impl->Ungrab(existing->keycode, existing->modifiers);
    XSync(m_impl->display, False);
    *existing = {id, modifiers, keysym, keycode, false};
  } else {
    m_impl->keys.push_back({id, modifiers, keysym, keycode, false});
  }
  return true;
}

bool X11HotKeys::Unregister(int id) {
  for (auto it = m_impl->keys.begin(); it != m_impl->keys.end(); ++it) {
    if (it->id != id) continue;
    // Synchronously: once this returns, another client may take the key.
    m_impl->Ungrab(it->keycode, it->modifiers);
    XSync(m_impl->display, False);
    m_impl->keys.erase(it);
    return true;
  }
  return false;
}

void X11HotKeys::Poll(const std::function<void(int)>& onHotKey) {
  Display* display = m_impl->display;
  if (!display) return;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (event.type == KeyRelease) {
      if (m_impl->IsRepeatRelease(event.xkey)) continue;
      // Whatever the modifiers are by now: Alt may go up before P.
      for (Impl::HotKey& key : m_impl->keys) {
        if (key.keycode == event.xkey.keycode) key.down = false;
      }
      continue;
    }
    if (event.type != KeyPress) continue;
    const unsigned modifiers = event.xkey.state & k_modifierBits & ~k_ignoredLocks;
    for (Impl::HotKey& key : m_impl->keys) {
      if (key.keycode != event.xkey.keycode || key.modifiers != modifiers || key.down) continue;
      key.down = true;
      if (onHotKey) onHotKey(key.id);
    }
  }
}

}  // namespace Platform
