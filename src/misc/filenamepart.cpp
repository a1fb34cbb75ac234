/*
 * Replaces both kinds of slash, so "a/b" becomes "a_b"; an empty name stays empty.
 */
#include "misc/filenamepart.h"

std::string FileNamePart(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  if (name == "." || name == "..") name = "_";
  return name;
}
