#pragma once
// Test access to the ray caster's current results, which only a cast and
// its detection set otherwise.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "raycaster/raycaster.h"

class RayCasterProbe {
 public:
  // The results of a measurement at `transform`, shown as a preview
  // (`thresholdsChanged`: detection is due).
  static void SetResults(RayCaster& caster, const RayCaster::SavedSite& site, const glm::mat4& transform,
                         bool thresholdsChanged) {
    caster.m_averageThickness = site.averageThickness;
    caster.m_averageGrayLevel = site.averageGrayLevel;
    caster.m_porosity = site.porosity;
    caster.m_siteGrayLevelSum = site.siteGrayLevelSum;
    caster.m_crossSectionalArea = site.crossSectionalArea;
    caster.m_bandVoxelCount = site.bandVoxelCount;
    caster.m_solidGrayLevelSum = site.solidGrayLevelSum;
    caster.m_transform = transform;
    caster.m_resultsReady = true;
    caster.m_thresholdsChanged = thresholdsChanged;
  }
  static void SetRays(RayCaster& caster, const std::vector<glm::vec2>& positions, const std::vector<glm::vec3>& depths,
                      const glm::vec3& normal) {
    caster.m_rayPositions = positions;
    caster.m_rayDepths = depths;
    caster.m_averageNormal = normal;
  }
  static bool LaunchCastDone(const RayCaster& caster) { return caster.m_launchCastDone; }
};
