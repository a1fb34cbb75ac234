#pragma once
// Stand-in: the application shell's IPC listener will replace it.
// The IPC listener as far as the shell asks of it today. The real one opens
// its socket and receive thread at construction; the stand-in opens nothing.
#include "misc/coretrace.h"

class Core;

class NNGListener {
 public:
  explicit NNGListener(Core* core) : m_core(core) {
    ShellTrace::Add("NNGListener");
  }
  ~NNGListener() {
    ShellTrace::Add("~NNGListener");
  }
  NNGListener(const NNGListener&) = delete;
  NNGListener& operator=(const NNGListener&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
