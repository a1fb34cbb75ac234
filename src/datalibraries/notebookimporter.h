#pragma once
// Stand-in: the content libraries will replace it.
// Imports the older notebook database into the libraries at construction; as
// a stand-in it only records that it ran.
#include "misc/coretrace.h"

class NotebookImporter {
 public:
  NotebookImporter() {
    ShellTrace::Add("NotebookImporter");
  }
  ~NotebookImporter() {
    ShellTrace::Add("~NotebookImporter");
  }
  NotebookImporter(const NotebookImporter&) = delete;
  NotebookImporter& operator=(const NotebookImporter&) = delete;
};
