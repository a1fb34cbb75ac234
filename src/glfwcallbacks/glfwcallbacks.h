#pragma once
// The glue between GLFW and the engine: the error callback, the input
// callbacks that turn GLFW's reports into VF::BasicEvents records for the
// application's handlers, the iconify callback and the two close callbacks
// that keep the window alive. Every window callback finds its application
// through the window's user pointer (the ExecutionDriver that made the
// window) and does nothing when that pointer is null. GLFW calls them from
// glfwPollEvents on the frame thread.
//
// Engine key codes (keys by their GLFW names): W A S D Q E R T Y U I O P
// 3..15, F G H J K L 16..21, Z X C V B N M 22..28, Backspace 29, Left Shift
// 30, Space 31, Left Right Up Down 32..35, Left/Right Control 36/37, Escape
// 38, Comma Period Grave accent 39..41, Page Up/Down 42/43, F1..F12 44..55,
// keypad 1..9 56..64. Every other key makes no event.
struct GLFWwindow;

namespace GlfwCallbacks {

// The engine key code of a GLFW key, or -1 for a key that makes no event
// (GLFW's unknown key -1 among them).
int MapKey(int glfwKey);

void ErrorCallback(int code, const char* description);
void CharCallback(GLFWwindow* window, unsigned int codePoint);
// Unknown keys (-1) make no event: X11 reports every unnamed key that way
// with its keycode, so treating them as hot keys would fire hot keys from
// ordinary keys. Hot keys reach vxApplication::OnHotKey from the host.
void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
void MouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
void CursorPositionCallback(GLFWwindow* window, double x, double y);
// A non-finite offset makes no event.
void ScrollCallback(GLFWwindow* window, double xOffset, double yOffset);
void IconifyCallback(GLFWwindow* window, int iconified);
// A resized window wakes from its rest: its next frame is drawn at the new
// size (a resting window would keep showing the old picture, cut or padded).
void FramebufferSizeCallback(GLFWwindow* window, int width, int height);
// Puts a detached window back into its host window, at the host's size, and
// cancels the close; a window that never had a host keeps its close.
void RedockCloseCallback(GLFWwindow* window);
// Closes the project, sends the engine to the background and cancels the
// close.
void BackgroundCloseCallback(GLFWwindow* window);

}  // namespace GlfwCallbacks
