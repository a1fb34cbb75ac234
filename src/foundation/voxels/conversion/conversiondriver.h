#pragma once
// ConversionDriver: builds the block octree of a project from any voxel
// source within a memory budget. The finest level (the leaves) is read from
// the source, box by box when the source can read arbitrary boxes, plane by
// plane otherwise (all image-series readers); every coarser level is made by
// halving eight children into their parent. Blocks are produced on the
// driver's own worker pool and written by the project store's workers.
//
// Usual order: construct, SetInput, SetOutput (a project fresh from
// ProjectIO::CreateProject), optionally SetRAMLimit, then Start (on the
// caller's thread) or StartAsynchronous (on a thread of the driver), then
// poll GetPercentage / GetElapsedTime / GetRemainingTime and GetState.
//
// A run ends Done (percentage 100, the project finalised) or Failed
// (percentage below 100, GetErrorMessage says why, an error line is logged,
// the project is not finalised): a block the store refused, a parent that
// could not be made, a child that could not be read back, a reader that
// failed or threw, or a memory budget too small for one block task.
//
// A handle: copies share one implementation. Destroying the last handle
// waits for a running conversion to end.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/conversion/filltable.h"
#include "projectfileio/project.h"
#include "misc/vfexport.h"

class VOXMIRA_API ConversionDriver {
 public:
  // Seen by hosts: never renumber.
  enum State : std::int32_t {
    Idle = 0,     // never started
    Running = 1,  // a Start or StartAsynchronous is under way (or queued)
    Done = 2,     // the last run wrote every block and finalised the project
    Failed = 3,   // the last run stopped; see GetErrorMessage
  };

  // With maskMode the volume holds 16-bit labels: parents take the most
  // frequent child label instead of the mean, reservations count raw block
  // bytes, and Start does not record the unpadded image size.
  explicit ConversionDriver(bool maskMode = false);
  // Shares the other's implementation, keeping its mask mode.
  ConversionDriver(const ConversionDriver& other);
  // Shares the other's implementation and sets its mask mode for both.
  ConversionDriver(const ConversionDriver& other, bool maskMode);
  ConversionDriver& operator=(const ConversionDriver& other);
  ~ConversionDriver();

  void SetInput(DataProvider input);
  void SetOutput(ProjectIO::Project output);

  // The budget of the output's memory reserver, which paces every block
  // task. Without an input it does nothing. Kept by the driver and applied
  // again after Start has initialised the output (whose Init installs a
  // fresh reserver with a default budget).
  void SetRAMLimit(std::uint64_t bytes);
  // The output's budget when an input is set, else 0.
  std::uint64_t GetRAMLimit() const;
  // Available physical memory of the machine.
  std::uint64_t GetFreeRAM() const;
  // 67,108,864: the most voxels one block may hold before rounding.
  std::uint64_t GetMaxBlockSize() const;
  // The least cache budget the output needs for this input (0 without one).
  std::uint64_t GetMinimalNeededRAM() const;
  // The most a RAM limit can be and still be refused: one block task of
  // this input needs that much (0 without an input or for a size that
  // makes no block layout). A host can refuse a smaller limit before it
  // creates anything.
  std::uint64_t GetRAMOfOneBlockTask() const;

  // The whole conversion on the calling thread; returns when the run ended
  // (see GetState). Runs of one driver never overlap: a Start while another
  // runs waits for it.
  void Start();
  // Waits for the previous asynchronous run to end, then starts Start on a
  // new thread and returns; GetState is Running from the return on.
  void StartAsynchronous();

  // Changing an existing project (opened, not being converted), on the
  // calling thread; each ends Done or Failed as Start does, and neither
  // changes the project's header (the caller records a new frame count).
  // The input as one more frame of the output (its index is the output's
  // frame count), with the output's blocks; an input of another sample
  // type or channel count, or larger than the output's octree, is refused
  // before anything is written.
  void AddTimepoint();
  // Pastes `fragment` into frame `frame` of the output where `placement`
  // (fragment voxels to project voxels) puts it: every leaf it meets is
  // rewritten and every ancestor of those leaves rebuilt once. A placement
  // that is not a translation is resampled to the nearest fragment voxel;
  // the project keeps its voxels where the fragment does not reach.
  void AddImageFragment(const Raster& fragment, const glm::mat4& placement, int frame);

  // 0 to just under 98 while blocks are produced, never decreasing; 100
  // once every block is written and the project finalised.
  float GetPercentage() const;
  // Seconds since the last run started.
  float GetElapsedTime() const;
  // Seconds left by linear extrapolation of the percentage; 0 when done.
  float GetRemainingTime() const;

  State GetState() const;
  // Why the last run failed; empty otherwise.
  std::string GetErrorMessage() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> m_impl;
};
