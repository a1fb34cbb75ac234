#pragma once
// Test access to the slide display's shown name, so a test can see it
// cleared without a room or a file to show.
#include <string>

#include "supplementalfilemanager/supplementalfilemanager.h"

class SupplementalFileManagerProbe {
 public:
  static void SetDisplayImageName(SupplementalFileManager& slides, const std::string& name) {
    slides.m_displayImageName = name;
  }
};
