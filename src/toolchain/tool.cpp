#include "toolchain/tool.h"

void Tool::SetIconDisplayNameDescription(std::string icon, std::string displayName, std::string description) {
  m_icon = std::move(icon);
  m_displayName = std::move(displayName);
  m_description = std::move(description);
}

void Tool::GetIconDisplayNameDescription(std::string& icon, std::string& displayName,
                                         std::string& description) const {
  icon = m_icon;
  displayName = m_displayName;
  description = m_description;
}
