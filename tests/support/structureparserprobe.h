#pragma once
// Lets a test give one structure reader a dictionary of its own (a short
// header, offsets past the body, hand-made entries) instead of the process's
// dictionary from the resources.
#include "foundation/pdbmanager/structureparser.h"

class StructureParserProbe {
 public:
  // `dictionary` must outlive the parser's use of it.
  static void UseDictionary(StructureParser& parser, const ResidueDictionary& dictionary) {
    parser.m_dictionary = &dictionary;
    parser.m_residueTemplates.clear();
  }
};
