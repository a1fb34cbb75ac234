// The engine window's close requests (background, re-dock into a host
// window, none for a child), and GLFW's errors, on the real
// window under Xvfb.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "glfwcallbacks/glfwcallbacks.h"
#include "platform/messagebox.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "windowinputsupport.h"

namespace InputTest {
namespace {

// Sends real X11 close requests to the engine window and reads the outcome from GLFW's
// should-close flag, the window's X parent and size, and the app's count of project closes. The
// fixture swaps in a message box handler that records each box instead of showing it, so the error
// test can compare texts. Which reaction a close gets depends on driver state that the tests set
// first: the background flag, the child flag and the remembered host. The tests work on one engine
// window, so they put its size, parent and should-close flag back after changing them.
class WindowLifecycleTest : public WindowInputTest {
 protected:
  void SetUp() override {
    WindowInputTest::SetUp();
    // The handler captures this fixture and answers 0 without waiting for a user. The previous
    // handler is kept because TearDown must reinstall it before the fixture, and m_boxes with it,
    // is gone.
    m_previousBoxes = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.title + "|" + request.text);
      return 0;
    });
  }
  void TearDown() override {
    Platform::SetMessageBoxHandler(m_previousBoxes);
    Driver().SetCloseToBackground(false);
    WindowInputTest::TearDown();
  }

  // What a window manager sends when the user closes the window.
  static void RequestClose() {
    Display* display = glfwGetX11Display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = XWindow();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the server treat the payload as the long items data.l; the protocol atom
    // goes in the first and a timestamp in the second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(display, XWindow(), False, NoEventMask, &event);
    XFlush(display);
    Drain();
  }


  std::vector<std::string> m_boxes;
  Platform::MessageBoxHandler m_previousBoxes;
};

const char k_unsupported[] =
    "Voxmira rendering is not supported by your graphics drivers. Make sure your drivers are up-to-date and that you "
    "are using a compatible GPU.\n\nYou may still create and manage projects, but rendering and VR will be disabled.";

TEST_F(WindowLifecycleTest, OnlyAnUnavailableOpenGLVersionShowsABox) {
  // GLFW_VERSION_UNAVAILABLE is among the silent codes; the code that brings the box is
  // GLFW_API_UNAVAILABLE, further down. 0 and -1 stand for values that are not GLFW errors.
  for (int code : {GLFW_NOT_INITIALIZED, GLFW_NO_CURRENT_CONTEXT, GLFW_INVALID_ENUM, GLFW_INVALID_VALUE,
                   GLFW_OUT_OF_MEMORY, GLFW_VERSION_UNAVAILABLE, GLFW_PLATFORM_ERROR, GLFW_FORMAT_UNAVAILABLE,
                   GLFW_NO_WINDOW_CONTEXT, 0, -1}) {
    GlfwCallbacks::ErrorCallback(code, "some error");
  }
  // GLFW descriptions are C strings, so a null one must get through the callback without being
  // read.
  GlfwCallbacks::ErrorCallback(GLFW_INVALID_VALUE, nullptr);
  EXPECT_TRUE(m_boxes.empty());
  // Ties the literal passed in the next call to the header's constant, so a differing GLFW header
  // fails at compile time.
  static_assert(GLFW_API_UNAVAILABLE == 0x10006);
  GlfwCallbacks::ErrorCallback(0x10006, "no OpenGL");
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], std::string("Notification|") + k_unsupported + "\n");

  // The same through GLFW itself, which the driver gave the callback: a
  // context API this system lacks (no OSMesa library is installed).
  m_boxes.clear();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_OSMESA_CONTEXT_API);
  GLFWwindow* unavailable = glfwCreateWindow(16, 16, "no api", nullptr, nullptr);
  // Window hints persist between creations; without this reset the next window would also be
  // hidden and ask for OSMesa.
  glfwDefaultWindowHints();
  glfwMakeContextCurrent(EngineWindow());
  if (unavailable) {
    glfwDestroyWindow(unavailable);
    glfwMakeContextCurrent(EngineWindow());
    GTEST_SKIP() << "OSMesa is installed here: GLFW cannot be made to lack an API";
  }
  EXPECT_EQ(m_boxes, (std::vector<std::string>{std::string("Notification|") + k_unsupported + "\n"}));
}

TEST_F(WindowLifecycleTest, ClosingToTheBackgroundKeepsTheWindow) {
  // The counter is cumulative, so the test compares against its value before the request.
  const auto closedBefore = Driver().GetApp().GetCloseOpenedProjectCalls();
  Driver().SetCloseToBackground(true);
  RequestClose();
  // GLFW raises the flag before it calls the close callback, so a lowered flag means that the
  // callback cancelled the close. The project count below proves that the request arrived at all.
  EXPECT_FALSE(glfwWindowShouldClose(EngineWindow()));
  EXPECT_EQ(Driver().GetApp().GetCloseOpenedProjectCalls(), closedBefore + 1);
  EXPECT_EQ(Driver().GetWindowState(), ExecutionDriver::WindowState::EnteringBackground);
}

// Follows one window through root, host and back: docked in a 500 x 350 host, detached to the size
// of the screen, then returned by a close request at 500 x 350.
TEST_F(WindowLifecycleTest, ADetachedWindowClosesBackIntoItsHost) {
  Display* display = glfwGetX11Display();
  const Window root = DefaultRootWindow(display);
  const Window host = XCreateSimpleWindow(display, root, 10, 10, 500, 350, 0, 0, 0);
  XMapWindow(display, host);
  XReparentWindow(display, XWindow(), host, 0, 0);
  XSync(display, False);
  ASSERT_EQ(ParentOf(XWindow()), host);

  const auto closedBefore = Driver().GetApp().GetCloseOpenedProjectCalls();
  ASSERT_TRUE(Driver().DetachToFullScreen());
  XSync(display, False);
  EXPECT_EQ(ParentOf(XWindow()), root);
  EXPECT_EQ(SizeOf(XWindow()), std::make_pair(WidthOfScreen(DefaultScreenOfDisplay(display)),
                                               HeightOfScreen(DefaultScreenOfDisplay(display))));
  // The host is remembered while the window's parent is the root; the close below relies on it to
  // find the way back.
  EXPECT_EQ(Driver().GetHostWindow(), host);
  // A window without a host parent has nothing to detach from.
  EXPECT_FALSE(Driver().DetachToFullScreen());

  Driver().SetCloseToBackground(false);
  RequestClose();
  XSync(display, False);
  EXPECT_FALSE(glfwWindowShouldClose(EngineWindow()));
  EXPECT_EQ(ParentOf(XWindow()), host);
  EXPECT_EQ(SizeOf(XWindow()), std::make_pair(500, 350));
  // Re-docking is not a project close, unlike closing to the background.
  EXPECT_EQ(Driver().GetApp().GetCloseOpenedProjectCalls(), closedBefore);

  // A host that went away leaves the window detached but alive.
  ASSERT_TRUE(Driver().DetachToFullScreen());
  // Destroying an X window destroys its children too, so the engine window must be detached before
  // its host goes.
  XDestroyWindow(display, host);
  XSync(display, False);
  RequestClose();
  EXPECT_FALSE(glfwWindowShouldClose(EngineWindow()));
  EXPECT_EQ(ParentOf(XWindow()), root);
  glfwSetWindowSize(EngineWindow(), k_width, k_height);
}

TEST_F(WindowLifecycleTest, AChildWindowGetsNoCloseCallbackAndTheChoiceIsSaved) {
  TestSupport::TempDir home;
  // Must precede LoadConfig and the save, so that both use the temporary home and not the user's
  // own configuration.
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  ConfigManager::LoadConfig();
  // The setting has to start false, or the true read below would prove nothing about
  // SetIsChildWindow.
  ASSERT_FALSE(ConfigManager::GetBoolVariable("childWindow"));

  Driver().SetIsChildWindow(true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("childWindow"));
  const auto saved = home.Path() / ".local" / "share" / "Voxmira" / "config.xml";
  // The saved file, read by Python's XML parser.
  const std::string command = std::string(VOXMIRA_PYTHON) +
                              " -c \"import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
                              "v=[e.get('value') for e in r.iter() if e.get('name')=='childWindow']; "
                              "sys.exit(0 if v==['True'] else 1)\" " +
                              TestSupport::ShellQuote(saved.string());
  // The script exits with 0 only if exactly one element named childWindow exists and its value is
  // True; a missing or duplicate entry fails.
  EXPECT_EQ(std::system(command.c_str()), 0) << "childWindow is not True in " << saved;

  RequestClose();
  // No callback intervenes for a child, so the flag GLFW raised stands. It is lowered by hand
  // next, or the window would stay marked as closing.
  EXPECT_TRUE(glfwWindowShouldClose(EngineWindow()));
  glfwSetWindowShouldClose(EngineWindow(), GLFW_FALSE);

  // Not a child: the re-dock callback is back, which takes a detached
  // window home instead of closing it.
  Driver().SetIsChildWindow(false);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("childWindow"));
  Display* display = glfwGetX11Display();
  const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 400, 300, 0, 0, 0);
  XMapWindow(display, host);
  XReparentWindow(display, XWindow(), host, 0, 0);
  XSync(display, False);
  ASSERT_TRUE(Driver().DetachToFullScreen());
  RequestClose();
  XSync(display, False);
  EXPECT_FALSE(glfwWindowShouldClose(EngineWindow()));
  EXPECT_EQ(ParentOf(XWindow()), host);
  // Moves the window out first, since destroying the host would take a docked engine window with
  // it.
  XReparentWindow(display, XWindow(), DefaultRootWindow(display), 0, 0);
  XDestroyWindow(display, host);
  XSync(display, False);
  glfwSetWindowSize(EngineWindow(), k_width, k_height);
  unsetenv("VOXMIRA_HOME_ROOT");
}

// A top-level window that never had a host: the re-dock callback has
// nowhere to take it, so the user's close stands and reaches the frame
// step (which ends the run), instead of being cancelled for good.
TEST_F(WindowLifecycleTest, ATopLevelWindowWithoutAHostKeepsItsClose) {
  // A remembered host changes the outcome even when it no longer exists: the close is then
  // cancelled, as the detached window's test shows.
  if (Driver().GetHostWindow() != 0) GTEST_SKIP() << "an earlier test of this process gave the window a host";
  Driver().SetCloseToBackground(false);
  const auto closedBefore = Driver().GetApp().GetCloseOpenedProjectCalls();
  RequestClose();
  EXPECT_TRUE(glfwWindowShouldClose(EngineWindow()));
  EXPECT_EQ(Driver().GetApp().GetCloseOpenedProjectCalls(), closedBefore);
  EXPECT_EQ(ParentOf(XWindow()), DefaultRootWindow(glfwGetX11Display()));
  glfwSetWindowShouldClose(EngineWindow(), GLFW_FALSE);
}

}  // namespace
}  // namespace InputTest
