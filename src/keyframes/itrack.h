#pragma once
// A timeline of key frames of one kind of value, as the key-frame manager,
// the host and the key-frame tool see it. Each key frame starts at a time
// (milliseconds) and holds its value for a duration; between one hold's end
// and the next start the track blends. The slot order of the virtual
// operations is part of the interface the host binds.
#include <map>
#include <utility>

#include <glm/mat4x4.hpp>

#include "projectfileio/dbaccessor.h"

class ITrack {
 public:
  ITrack() = default;
  virtual ~ITrack();
  ITrack(const ITrack&) = delete;
  ITrack& operator=(const ITrack&) = delete;

  // Takes the project's handle and loads what the project stores.
  virtual void InjectDB(const ProjectIO::DBAccessor& database) = 0;
  // Camera form: the pose is taken from the matrix. Tracks of another kind
  // log the refusal and change nothing.
  virtual void AddKeyFrame(int time, int duration, const glm::mat4& cameraTransform);
  // World-state form: the track takes the snapshot itself. Tracks of
  // another kind log the refusal and change nothing.
  virtual void AddKeyFrame(int time, int duration, bool keepCurrentCamera);
  // Moves and/or resizes the key frame whose span holds `time`; false when
  // the new span would reach into a neighbour's or start before 0.
  virtual bool MoveKeyFrame(int time, int newStart, int newDuration) = 0;
  virtual void DeleteAllKeyFrames() = 0;
  // Deletes the key frame whose span holds `time`, if any.
  virtual void DeleteKeyFrame(int time) = 0;
  virtual void Draw(int time) = 0;
  virtual void Apply(int time) = 0;
  // 0 when empty, else the end of the last key frame's hold.
  virtual int GetEndTime() const = 0;
  // {start, duration} of the key frame whose span holds `time`, {-1, -1}
  // for none.
  virtual std::pair<int, int> GetKeyFrameAt(int time) const = 0;
  // Start -> duration of every key frame, in start order.
  virtual std::map<int, int> GetKeyFrames() const = 0;
  // Whether the key frame that starts at `time` turns the project (its
  // snapshot's rotation count is above 0); false for tracks without
  // rotation and for a time where no key frame starts.
  virtual bool HasRotation(int time) const;

 protected:
  ProjectIO::DBAccessor m_database;
};
