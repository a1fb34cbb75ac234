#pragma once
// The image renderer of the two views as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class ImageRender {
 public:
  explicit ImageRender(Core* core) : m_core(core) {
    ShellTrace::Add("ImageRender");
  }
  ~ImageRender() {
    ShellTrace::Add("~ImageRender");
  }
  ImageRender(const ImageRender&) = delete;
  ImageRender& operator=(const ImageRender&) = delete;

  void Update() { ShellTrace::Add("ImageRender::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
