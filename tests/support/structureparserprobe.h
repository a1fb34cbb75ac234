#pragma once
// Lets a test give one structure reader a dictionary of its own (a short
// header, offsets past the body, hand-made entries) instead of the process's
// dictionary from the resources, and a hook after each entry a walk takes.
#include <functional>
#include <utility>

#include "foundation/pdbmanager/structureparser.h"

class StructureParserProbe {
 public:
  // `dictionary` must outlive the parser's use of it.
  static void UseDictionary(StructureParser& parser, const ResidueDictionary& dictionary) {
    parser.m_dictionary = &dictionary;
    parser.m_residueTemplates.clear();
  }
  // `hook` runs after each dictionary entry a walk takes.
  static void AfterEachEntry(StructureParser& parser, std::function<void()> hook) {
    parser.m_afterEntryWalked = std::move(hook);
  }
};
