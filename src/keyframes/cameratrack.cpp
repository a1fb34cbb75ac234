#include "keyframes/cameratrack.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "keyframes/keyframehost.h"
#include "misc/coretrace.h"
#include "misc/logging.h"

namespace {

// The stream is little-endian, as every stored record of the project.
void PutInt(std::string& out, std::int32_t value) {
  unsigned char bytes[4];
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

void PutFloat(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  PutInt(out, static_cast<std::int32_t>(bits));
}

std::int32_t TakeInt(const std::string& in, std::size_t& at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 4;
  return static_cast<std::int32_t>(u);
}

float TakeFloat(const std::string& in, std::size_t& at) {
  const auto bits = static_cast<std::uint32_t>(TakeInt(in, at));
  float value = 0.0f;
  std::memcpy(&value, &bits, 4);
  return value;
}

bool IsFinite(const KeyFrameTransform& t) {
  const float values[] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z,
                          t.rotation.w, t.scale};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

CameraTrack::CameraTrack(KeyFrameHost* host) : m_host(host) {}

std::string CameraTrack::FullKey(const char* key) const {
  const std::string full = m_database.GetExperimentName() + "::" + key;
  return full.substr(0, ProjectIO::DBAccessor::k_maxComposedKeyLength);
}

std::string CameraTrack::Encode(const KeyFrameSpans<KeyFrameTransform>::Map& keyFrames) {
  std::string out;
  out.reserve(4 + keyFrames.size() * k_entryBytes);
  PutInt(out, static_cast<std::int32_t>(keyFrames.size()));
  for (const auto& [start, entry] : keyFrames) {
    const KeyFrameTransform& t = entry.value;
    PutInt(out, start);
    const float values[16] = {t.position.x,          t.position.y,          t.position.z,          t.rotation.x,
                              t.rotation.y,          t.rotation.z,          t.rotation.w,          t.scale,
                              t.secondaryPosition.x, t.secondaryPosition.y, t.secondaryPosition.z, t.secondaryRotation.x,
                              t.secondaryRotation.y, t.secondaryRotation.z, t.secondaryRotation.w, t.secondaryScale};
    for (float v : values) PutFloat(out, v);
    PutInt(out, entry.duration);
  }
  return out;
}

bool CameraTrack::Decode(const std::string& bytes, KeyFrameSpans<KeyFrameTransform>::Map& keyFrames,
                         std::string& problem) {
  keyFrames.clear();
  if (bytes.size() < 4) {
    problem = "the value has " + std::to_string(bytes.size()) + " bytes, fewer than its count needs";
    return false;
  }
  std::size_t at = 0;
  const std::int32_t count = TakeInt(bytes, at);
  // The count is checked against what the value holds before anything is
  // read or allocated for it.
  const std::size_t room = (bytes.size() - 4) / k_entryBytes;
  if (count < 0 || static_cast<std::size_t>(count) > room) {
    problem = "it counts " + std::to_string(count) + " key frames but holds room for " + std::to_string(room);
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t start = TakeInt(bytes, at);
    float v[16];
    for (float& value : v) value = TakeFloat(bytes, at);
    KeyFrameSpans<KeyFrameTransform>::Entry entry;
    entry.value.position = {v[0], v[1], v[2]};
    entry.value.rotation = glm::quat(v[6], v[3], v[4], v[5]);
    entry.value.scale = v[7];
    entry.value.secondaryPosition = {v[8], v[9], v[10]};
    entry.value.secondaryRotation = glm::quat(v[14], v[11], v[12], v[13]);
    entry.value.secondaryScale = v[15];
    entry.duration = TakeInt(bytes, at);
    // A start stored twice: the later entry wins.
    keyFrames[start] = entry;
  }
  return true;
}

void CameraTrack::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database = database;
  m_database.DeleteRaw(FullKey(k_oldKey));
  std::string bytes;
  KeyFrameSpans<KeyFrameTransform>::Map loaded;
  if (m_database.GetRaw(FullKey(k_key), bytes)) {
    std::string problem;
    if (!Decode(bytes, loaded, problem)) {
      // The project opens with the key frames it had; the damaged value stays
      // as it is until the track next changes.
      Print(2, "The camera key frames under \"%s\" cannot be read (%s); they are left unchanged.", FullKey(k_key).c_str(),
            problem.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_bound = true;
      return;
    }
  }
  m_keyFrames.Entries() = std::move(loaded);
  m_bound = true;
}

void CameraTrack::Store() {
  if (!m_bound) return;
  if (!m_database.PutRaw(FullKey(k_key), Encode(m_keyFrames.Entries()))) {
    Print(2, "The camera key frames cannot be stored under \"%s\" (%s).", FullKey(k_key).c_str(),
          m_database.GetLastWriteProblem().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

void CameraTrack::AddKeyFrame(int time, int duration, const glm::mat4& cameraTransform) {
  ShellTrace::AddFormat("CameraTrack::AddKeyFrame(%d)", time);
  KeyFrameTransform pose;
  pose.position = glm::vec3(cameraTransform[3]);
  pose.rotation = glm::quat_cast(glm::mat3(cameraTransform));
  m_keyFrames.Add(time, duration, pose);
  Store();
}

bool CameraTrack::MoveKeyFrame(int time, int newStart, int newDuration) {
  const bool moved = m_keyFrames.Move(time, newStart, newDuration);
  Store();
  return moved;
}

void CameraTrack::DeleteAllKeyFrames() {
  m_keyFrames.Entries().clear();
  if (m_bound) m_database.DeleteRaw(FullKey(k_key));
}

void CameraTrack::DeleteKeyFrame(int time) {
  m_keyFrames.Delete(time);
  Store();
}

KeyFrameTransform CameraTrack::Evaluate(int time) const {
  const auto choice = m_keyFrames.Choose(time);
  using Kind = KeyFrameSpans<KeyFrameTransform>::Choice::Kind;
  if (choice.kind == Kind::Empty) return KeyFrameTransform{};
  if (choice.kind == Kind::Hold) return *choice.held;
  return SplineKeyFrameTransform(choice.start, *choice.from, choice.end, *choice.to, time, *choice.before, *choice.after);
}

void CameraTrack::Apply(int time) {
  if (m_host == nullptr) return;
  const KeyFrameTransform pose = Evaluate(time);
  if (!IsFinite(pose)) {
    const int start = m_keyFrames.At(time).first;
    if (start != m_lastRefusedStart) {
      Print(1, "The camera key frame at %d ms holds a pose that is not a number; it is not played.", start);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_lastRefusedStart = start;
    }
    return;
  }
  if (!m_host->IsHeadSetMode() || m_host->IsScreenSaverOn()) {
    const glm::quat& q = pose.rotation;
    const glm::vec3 direction(-2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.w * q.x - q.y * q.z),
                              2.0f * (q.x * q.x + q.y * q.y) - 1.0f);
    m_host->SetCameraDirection(direction);
    // A vertical view has no yaw: the world keeps its rotation.
    if (direction.x != 0.0f || direction.y != 0.0f) m_host->SetWorldRotation(std::atan2(direction.y, direction.x));
    if (m_host->IsScreenSaverOn())
      m_host->SetCameraEye(pose.position);
    else
      m_host->SetWorldTranslation(pose.position);
  }
  m_host->SetFakeHeadPosition(pose.position);
}

void CameraTrack::Draw(int time) {
  if (m_host == nullptr) return;
  int number = 1;
  for (const auto& [start, duration] : GetKeyFrames()) {
    const KeyFrameTransform pose = Evaluate(start);
    m_host->DrawCameraGizmo(pose.position, pose.rotation, glm::ivec3(255, 255, 255), " " + std::to_string(number++) + " ");
  }
  if (m_keyFrames.Entries().empty()) return;
  const KeyFrameTransform pose = Evaluate(time);
  m_host->DrawCameraGizmo(pose.position, pose.rotation, glm::ivec3(200, 0, 0), std::string());
}
