// How a tool's components find both hands' controllers: the pair the
// toolchain hands over, and the hand controllers of the device list that
// stand in for a missing hand. The lists also hold a head set and a
// tracker, which never stand in.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/testcontrollers.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"

namespace {

using Ptr = VF::VR::IControllerPtr;

// gtest builds a new fixture for each test, so no controller is shared between tests. The number
// is the device class; the five letter controllers rely on MakeTestController's default, which the
// expectations below treat as a hand controller.
class DefaultToolDevicesTest : public ::testing::Test {
 protected:
  DefaultToolDevicesTest() {
    m_devices["H"] = TestSupport::MakeTestController("head set", 1);
    m_devices["T"] = TestSupport::MakeTestController("tracker", 3);
    m_devices["Z"] = TestSupport::MakeTestController("unknown class", 0);
    for (const char* name : {"L", "R", "A", "B", "C"}) m_devices[name] = TestSupport::MakeTestController(name);
  }

  // "" and "-" name no device.
  Ptr Device(const std::string& name) const {
    if (name.empty() || name == "-") return nullptr;
    // at() throws for a name the fixture lacks, so a mistyped letter in a case fails the test
    // instead of passing as a missing device.
    return m_devices.at(name);
  }
  std::vector<Ptr> List(const std::string& names) const {
    std::vector<Ptr> list;
    // One character is one device, so names must be single letters: "-H-A-" gives five entries,
    // three of them null.
    for (const char name : names) list.push_back(Device(std::string(1, name)));
    return list;
  }
  std::string NameOf(const Ptr& device) const {
    if (!device) return "-";
    // Compares pointers, not contents, so a copy of a controller would come out as "?", a text no
    // expectation holds.
    for (const auto& [name, held] : m_devices)
      if (held == device) return name;
    return "?";
  }

  std::map<std::string, Ptr> m_devices;
};

// Trace of "HATB" with neither hand given: the head set is skipped, A stands in for the right hand
// and B for the left, so primary, secondary, left and right read "ABBA". In "AA" the second entry
// is the controller already in use, so the left hand stays empty.
TEST_F(DefaultToolDevicesTest, MissingHandsAreTakenFromTheListsHandControllersInOrder) {
  struct Case {
    const char* label;
    const char* list;  // device names in order; "-" is an empty entry
    const char* left;
    const char* right;
    // primary, secondary, GetLeftController, GetRightController
    const char* expected;
    bool hasSecondary;
  };
  const Case cases[] = {
      {"both hands", "HLRT", "L", "R", "RLLR", true},
      {"both hands, more in the list", "HABT", "L", "R", "RLLR", true},
      {"right hand and one more", "HRAT", "-", "R", "RAAR", true},
      {"right hand listed after the other", "HATR", "-", "R", "RAAR", true},
      {"no hands, two in the list", "HATB", "-", "-", "ABBA", true},
      {"no hands, three in the list", "CTAB", "-", "-", "CAAC", true},
      {"right hand alone", "HRT", "-", "R", "R--R", false},
      {"right hand, empty list", "", "-", "R", "R--R", false},
      {"left hand alone", "HLT", "L", "-", "-LL-", true},
      {"left hand and one more", "LTA", "L", "-", "ALLA", true},
      {"one hand controller, no hands", "TAH", "-", "-", "A--A", false},
      {"the same controller twice", "AA", "-", "-", "A--A", false},
      {"only a head set, a tracker and an unknown class", "HTZ", "-", "-", "----", false},
      {"empty entries", "-H-A-", "-", "-", "A--A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Tool tool(nullptr, "probe");
    DefaultToolDevices* devices = tool.CreateComponent<DefaultToolDevices>();
    const std::vector<Ptr> list = List(c.list);
    devices->SetControllers(list, Device(c.left), Device(c.right));
    // The primary is the right hand or its stand-in, the secondary the left.
    const std::string got = NameOf(devices->GetPrimaryController()) + NameOf(devices->GetSecondaryController()) +
                            NameOf(devices->GetLeftController()) + NameOf(devices->GetRightController());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(devices->HasSecondaryController(), c.hasSecondary);
    EXPECT_EQ(devices->leftController, Device(c.left));
    EXPECT_EQ(devices->rightController, Device(c.right));
    EXPECT_EQ(devices->devices, list);
    EXPECT_TRUE(devices->IsPrimaryRight());
  }
}

TEST_F(DefaultToolDevicesTest, EachHandOverReplacesEverything) {
  Tool tool(nullptr, "probe");
  DefaultToolDevices* devices = tool.CreateComponent<DefaultToolDevices>();
  devices->SetControllers(List("HAB"), nullptr, nullptr);
  // Asserted first: unless B stands in now, the null secondary below would prove nothing about
  // replacement.
  ASSERT_EQ(devices->GetSecondaryController(), Device("B"));
  // A stand-in stays only until the next hand-over.
  devices->SetControllers({}, nullptr, Device("R"));
  EXPECT_EQ(devices->GetPrimaryController(), Device("R"));
  EXPECT_EQ(devices->GetSecondaryController(), nullptr);
  EXPECT_EQ(devices->GetLeftController(), nullptr);
  EXPECT_TRUE(devices->devices.empty());
  // Now the handed-over R has to go as well: a tracker alone leaves both hands empty.
  devices->SetControllers(List("T"), nullptr, nullptr);
  EXPECT_EQ(devices->GetPrimaryController(), nullptr);
  EXPECT_EQ(devices->GetRightController(), nullptr);
  EXPECT_FALSE(devices->HasSecondaryController());
}

TEST_F(DefaultToolDevicesTest, HandingOverItsOwnListKeepsTheList) {
  Tool tool(nullptr, "probe");
  DefaultToolDevices* devices = tool.CreateComponent<DefaultToolDevices>();
  devices->SetControllers(List("HATB"), nullptr, Device("R"));
  // The argument is the component's own field. Clearing that field before reading a list taken by
  // reference would lose the devices. A also changes sides here: it stood in for the left hand
  // beside R, now for the right beside L.
  devices->SetControllers(devices->devices, Device("L"), nullptr);
  EXPECT_EQ(devices->devices, List("HATB"));
  EXPECT_EQ(devices->GetPrimaryController(), Device("A"));
  EXPECT_EQ(devices->GetSecondaryController(), Device("L"));
  EXPECT_EQ(devices->GetRightController(), Device("A"));
}

// The registry builds it under its name; it consumes no event and makes no
// tool unavailable.
TEST_F(DefaultToolDevicesTest, TheRegisteredClassConsumesNothing) {
  Tool tool(nullptr, "probe");
  ToolComponent* made = ToolClassRegistry::Create(&tool, "DefaultToolDevices");
  ASSERT_NE(made, nullptr);
  // Create also attaches the component: the tool finds the very object that was returned.
  EXPECT_EQ(tool.GetComponent<DefaultToolDevices>(), made);
  const Ptr controller = Device("R");
  EXPECT_FALSE(made->OnPress(controller, nullptr, 4));
  EXPECT_FALSE(made->OnUnpress(controller, nullptr, 1));
  EXPECT_FALSE(made->OnTouch(controller, nullptr, 3));
  EXPECT_FALSE(made->OnUntouch(controller, nullptr, 3));
  EXPECT_FALSE(made->IsUnavailable());
  // The events above carried R, yet the primary stays null: events do not teach the component a
  // controller.
  EXPECT_EQ(tool.GetComponent<DefaultToolDevices>()->GetPrimaryController(), nullptr);
}

}  // namespace
