#pragma once
// The image arc as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class ImageArc {
 public:
  explicit ImageArc(Core* core) : m_core(core) {
    ShellTrace::Add("ImageArc");
  }
  ~ImageArc() {
    ShellTrace::Add("~ImageArc");
  }
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;

  void Update() { ShellTrace::Add("ImageArc::Update"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
