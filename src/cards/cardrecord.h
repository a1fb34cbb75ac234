#pragma once
// Stand-in: the content libraries will replace it.
// One picture card, as far as opening its projects asks of it: which main
// project it names and which second, attached one. A card without a second
// project has an empty second name, or "\n" when it came from a session.
#include <string>

struct CardRecord {
  std::string m_projectName;
  std::string m_projectName_2;
  bool m_has_2 = false;
};
