#pragma once
// A group of options of which exactly one is selected ("RadioButton").
// Screen code fills it at run time from a list of labels; each option is
// the first element of the item template "CheckBoxTemplate.xml", holding a
// check box "CheckBox" and a label "CheckBoxLabel". The options are laid
// out in a grid filled column by column. The check boxes do the pointer
// work and send the actions (this element's action, the option index as
// argument); the radio button, subscribed after them, keeps the selection
// exclusive. It sends no event of its own.
// Rendering thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguibutton.h"

namespace VF {
namespace GUI {

struct ElementSettings;

// Takes its receivers, input switch, action and manager from the pointer
// elements; its argument stays empty (each option's check box has its own).
class VOXMIRA_API RadioButton : public PointerElement {
 public:
  static constexpr const char* k_templateFile = "CheckBoxTemplate.xml";

  // Always the default actor.
  RadioButton(const std::string& action, const std::string& name);

  // grid is (rows, columns): options per column and number of columns,
  // both at least 1; selectedIndex must name one of the labels. A call
  // breaking either is refused with a logged error and changes nothing.
  // When the number of labels differs from the options held, the options
  // are built anew; otherwise each option gets its new text, colour, grid
  // place and check mark. A colour of (-1, -1, -1, -1) stands for the
  // colour variable "AccentDark". No event is sent.
  void SetOptions(glm::ivec2 grid, std::int32_t selectedIndex, const std::vector<std::string>& labels,
                  const glm::vec4& colour);
  // As SetOptions with one colour per label (refused when there are fewer
  // colours than labels).
  void SetOptionsWithColours(glm::ivec2 grid, std::int32_t selectedIndex, const std::vector<std::string>& labels,
                             const std::vector<glm::vec4>& colours);
  // One option from the template, placed at `index` in the grid; null with
  // a logged error when the template cannot give one. The caller adds it.
  std::unique_ptr<Element> BuildFromTemplate(const std::string& label, const glm::vec4& colour, std::int32_t index);

  // Moves the check mark; an index that names no option is refused with a
  // logged error. No event is sent.
  void Select(std::int32_t index);
  // No option checked (the selected index is -1) until the next Select,
  // for a value the group does not offer. No event is sent.
  void ClearSelection();
  std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
  std::int32_t GetOptionCount() const { return m_optionCount; }
  // The last n options are hidden and inactive, the others visible and
  // active.
  void HideLast(std::int32_t n);
  // Puts every option's label on one side of its check box: 1 left, 4 top,
  // 5 bottom, anything else right (the layout side codes).
  void SetLabelSide(std::int32_t side);
  // The check box of option `index`; null when there is none.
  CheckBox* GetOptionCheckBox(std::int32_t index) const;

  // Subscribe comes from the pointer elements: children first, so every
  // check box precedes this element in each channel.
  std::unique_ptr<Element> CopySelf() const override;

  // Hovered when a pointer hovers one of the check boxes.
  void OnEvent(VF::BasicEvents::GUIPointerMove& event) override;
  // After a click on an option, the option newly checked by its check box
  // becomes the selection and every other one is cleared.
  void OnEvent(VF::BasicEvents::GUIPointerButton& event) override;

  // The loader's construction ("action", "name").
  static std::unique_ptr<Element> Create(const ElementSettings& settings);

  std::int32_t m_rows = 0;
  std::int32_t m_columns = 0;
  std::int32_t m_selectedIndex = 0;
  std::int32_t m_optionCount = 0;

 protected:
  RadioButton(const RadioButton& other);

 private:
  // Checks what SetOptions and SetOptionsWithColours are given; logs why
  // a call is refused.
  bool AcceptOptions(glm::ivec2 grid, std::int32_t selectedIndex, std::size_t labelCount,
                     std::size_t colourCount) const;
  void ApplyOptions(glm::ivec2 grid, std::int32_t selectedIndex, const std::vector<std::string>& labels,
                    const std::vector<glm::vec4>& colours);
  // Dresses an option: its check box's mark, colour, action and argument,
  // its label's text and its grid place.
  void DressOption(Element& option, const std::string& label, const glm::vec4& colour, std::int32_t index);
};

}  // namespace GUI
}  // namespace VF
