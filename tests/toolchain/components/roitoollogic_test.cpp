// The ROI tool's hand in a started application, with a converted 64^3
// project placed in a turned and moved room at scale 2 and both hands
// holding the tool: a box drawn from press to release against numpy's
// clamped data tips (roi_model.py over placed_room.py); the radial
// sections of the three box states; the proximity highlight over scripted
// tips against the model, the corner as near as an edge midpoint, and a
// press on a taken corner dragging it; the other hand's drag keeping this
// hand's press from changing anything; locking and unlocking read back
// from the driver; region picks against the model's brick; new masks;
// deactivation and its GUI action; tips that map to no point.
#include "roitoolrig.h"

namespace {

// Press, move and release with the mask-octree preview on: while the
// Trigger is held the box follows the tip; after the release the manager's
// box is the model's two clamped data tips, drawn and to be performed. One
// tip lies outside the data and is held inside it.
TEST_F(RoiToolLogicTest, ABoxDrawnFromPressToReleaseIsTheModelsClampedTips) {
  ASSERT_TRUE(OpenPlaced());
  const auto [lo, hi] = m_project->GetTransformation()->GetBoundingBox();
  const glm::vec3 a(-10.0f, 4.0f, -7.5f);
  const glm::vec3 b(14.0f, -9.0f, 1.5f * hi.z);
  renderer->SetMaskOctreePreview(true);
  octree->SetResolutionMode(0);
  ASSERT_TRUE(octree->GetIsMaskPreviewEnabled());
  Aim(a);
  Json::Value c = Request("box");
  c["press"] = Here();
  ASSERT_TRUE(Press());
  EXPECT_TRUE(logic->m_drawingBox);
  Aim(b);
  c["release"] = Here();
  c["bounds"].append(Vec(lo));
  c["bounds"].append(Vec(hi));
  roi->SetPerformRoi(false);
  logic->Update(0.01f);
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value answer = TestSupport::RunCaseOracle("roi_model.py", cases)[0];
  EXPECT_TRUE(Close(roi->GetMin(), ToVec(answer["min"]), 2e-3f)) << roi->GetMin().z;
  EXPECT_TRUE(Close(roi->GetMax(), ToVec(answer["max"]), 2e-3f));
  EXPECT_TRUE(roi->GetPerformRoi());
  EXPECT_FALSE(roi->GetIsRoiDrawn());

  roi->SetPerformRoi(false);
  ASSERT_TRUE(Release());
  EXPECT_FALSE(logic->m_drawingBox);
  EXPECT_TRUE(roi->GetIsRoiDrawn());
  EXPECT_TRUE(roi->GetPerformRoi());
  EXPECT_TRUE(Close(roi->GetMin(), ToVec(answer["min"]), 2e-3f));
  EXPECT_TRUE(Close(roi->GetMax(), ToVec(answer["max"]), 2e-3f));
  EXPECT_EQ(roi->GetMax().z, hi.z);
  // The next frame consumes the completed box.
  EXPECT_TRUE(logic->m_boxChanged);
  logic->Update(0.01f);
  EXPECT_FALSE(logic->m_boxChanged);
}

// The radial sections of the three states, read from the component: no
// box clears 5, 7, 4, 6, 2 and 3; a resizable box offers lock and
// deactivate; a locked one the six mask-edit sections, whose callbacks set
// the edit mode (Delete warns once).
TEST_F(RoiToolLogicTest, TheRadialSectionsFollowTheBoxState) {
  ASSERT_TRUE(OpenPlaced());
  const auto iconOf = [&](int section) { return IconOf(*radial, section); };
  struct Section {
    int section;
    const char* label;
    VF::TexturePtr icon;
  };
  roi->SetIsRoiDrawn(false);
  logic->RefreshRadialMenu();
  const auto& select = radial->callbacks[RadialEventKind::Select];
  for (const int s : {5, 7, 4, 6, 2, 3}) {
    EXPECT_EQ(radial->GetSectionLabel(s), "") << s;
    EXPECT_EQ(iconOf(s), radial->GetBlankTexture()) << s;
    EXPECT_EQ(select.count(s), 0u) << s;
  }
  EXPECT_FALSE(radial->RefreshActiveSections());

  roi->SetIsRoiDrawn(true);
  roi->SetLocked(true);
  roi->SetEnableResizingForMaskOctree(true);
  logic->RefreshRadialMenu();
  for (const Section& s : {Section{3, "Lock ROI", logic->m_lockIcon}, Section{2, "Deactivate ROI", logic->m_closeIcon}}) {
    EXPECT_EQ(radial->GetSectionLabel(s.section), s.label);
    EXPECT_EQ(iconOf(s.section), s.icon) << s.label;
    EXPECT_NE(s.icon, nullptr) << s.label;
    EXPECT_EQ(select.count(s.section), 1u) << s.label;
  }
  for (const int s : {5, 7, 4, 6}) {
    EXPECT_EQ(radial->GetSectionLabel(s), "") << s;
    EXPECT_EQ(select.count(s), 0u) << s;
  }

  roi->SetEnableResizingForMaskOctree(false);
  logic->RefreshRadialMenu();
  const std::vector<Section> locked = {{3, "New Mask", logic->m_newMaskIcon},   {5, "Paint Mode", logic->m_paintIcon},
                                       {2, "Merge Mode", logic->m_mergeIcon},   {6, "Delete Mode", logic->m_trashIcon},
                                       {4, "Select Mode", logic->m_colorPickerIcon}, {7, "Unlock ROI", logic->m_unlockIcon}};
  for (const Section& s : locked) {
    EXPECT_EQ(radial->GetSectionLabel(s.section), s.label);
    EXPECT_EQ(iconOf(s.section), s.icon) << s.label;
    EXPECT_NE(s.icon, nullptr) << s.label;
    EXPECT_EQ(select.count(s.section), 1u) << s.label;
  }
  // The mode sections' callbacks.
  struct Mode {
    int section;
    int mode;
  };
  for (const Mode& m : {Mode{5, 0}, Mode{2, 2}, Mode{6, 3}, Mode{4, 1}, Mode{6, 3}}) {
    roi->SetMaskEditMode(-1);
    select.at(m.section)();
    EXPECT_EQ(roi->GetMaskEditMode(), m.mode) << m.section;
    if (m.section == 6) {
      EXPECT_TRUE(logic->m_deleteWarningShown);
    }
  }
  // Unlock from its section: resizable again, and the menu then offers Lock.
  select.at(7)();
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  logic->RefreshRadialMenu();
  EXPECT_EQ(radial->GetSectionLabel(3), "Lock ROI");
  select.at(3)();
  EXPECT_FALSE(roi->GetEnableResizingForMaskOctree());
  roi->SetEnableResizingForMaskOctree(false);
  logic->RefreshRadialMenu();

  // In 2-D segmentation the sections stay as they are.
  roi->SetIs2DSegmentationMode(true);
  if (roi->GetIs2DSegmentationMode()) {
    roi->SetEnableResizingForMaskOctree(true);
    logic->RefreshRadialMenu();
    EXPECT_EQ(radial->GetSectionLabel(5), "Paint Mode");
  }
}

// The highlight over scripted tips against the model: corners and edge
// midpoints of a drawn box near and far, taken and not, under a mask-edit
// lock, and beyond the reach. The marker stands at the handle's room point
// with the model's colour; the manager's highlighted handle and the cursor
// icon follow.
TEST_F(RoiToolLogicTest, TheHighlightIsTheModelsOverScriptedTips) {
  ASSERT_TRUE(OpenPlaced());
  const glm::vec3 lo(-12.0f, -8.0f, -6.0f), hi(10.0f, 9.0f, 7.0f);
  DrawBox(lo, hi);
  ASSERT_EQ(roi->GetRoiCorners().size(), 8u);
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  struct Case {
    glm::vec3 tip;
    bool maskEditLock;
  };
  // Room distances: data units times 2.
  const std::vector<Case> table = {
      {hi + glm::vec3(0.004f, 0.003f, -0.002f), false},       // at a corner: taken
      {hi + glm::vec3(0.02f, -0.03f, 0.01f), false},          // near a corner
      {hi + glm::vec3(0.05f, 0.04f, -0.03f), false},          // farther
      {glm::vec3(-1.0f, hi.y + 0.005f, hi.z), false},         // at an edge midpoint: taken
      {glm::vec3(-1.0f, hi.y + 0.04f, hi.z - 0.02f), false},  // near an edge midpoint
      {hi + glm::vec3(0.2f, 0.0f, 0.0f), false},              // beyond the reach
      {hi + glm::vec3(0.004f, 0.003f, -0.002f), true},        // a mask-edit lock
  };
  Json::Value cases(Json::arrayValue);
  std::vector<glm::vec3> markers;
  std::vector<glm::ivec4> colours;
  std::vector<int> icons, cornersLit, edgesLit;
  for (const Case& c : table) {
    Aim(c.tip);
    Json::Value r = Request("highlight");
    r["tip"] = Here();
    r["min"] = Vec(roi->GetMin());
    r["max"] = Vec(roi->GetMax());
    r["maskEditLock"] = c.maskEditLock;
    cases.append(r);
    roi->SetEnableResizingForMaskOctree(!c.maskEditLock);
    roi->SetLocked(true);
    geometry->Clear(false);
    logic->Update(0.01f);
    // The handle's marker is the first sphere of 0.0075; the tip's 0.003.
    glm::vec3 marker(k_nan);
    glm::ivec4 colour(-1);
    for (const std::uint32_t i : geometry->GetSphereIndices()) {
      const GeometryVertex& v = geometry->GetVertices()[i];
      if (v.size == RoiToolLogic::k_handleMarkerSize) {
        marker = v.position;
        colour = glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        break;
      }
    }
    markers.push_back(marker);
    colours.push_back(colour);
    icons.push_back(logic->m_cursorIcon);
    cornersLit.push_back(roi->GetHighlightedCornerIndex(true));
    edgesLit.push_back(roi->GetHighlightedEdgeIndex(true));
  }
  const Json::Value answers = TestSupport::RunCaseOracle("roi_model.py", cases);
  ASSERT_EQ(answers.size(), table.size());
  const std::vector<glm::vec3> corners = roi->GetRoiCorners();
  const auto edges = roi->GetRoiEdges();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Json::Value& a = answers[static_cast<int>(i)];
    const std::string kind = a["kind"].asString();
    if (kind == "none") {
      EXPECT_FALSE(std::isfinite(markers[i].x));
      EXPECT_EQ(cornersLit[i], -1);
      EXPECT_EQ(edgesLit[i], -1);
      // Under a mask-edit lock the hand paints (mode 0): its icon is the brush.
      EXPECT_EQ(icons[i], table[i].maskEditLock ? RoiCursorIcon::Paint : RoiCursorIcon::None);
      continue;
    }
    EXPECT_TRUE(Close(markers[i], ToVec(a["marker"]), 1e-4f));
    EXPECT_EQ(colours[i], glm::ivec4(a["colour"][0].asInt(), a["colour"][1].asInt(), a["colour"][2].asInt(),
                                     a["colour"][3].asInt()));
    EXPECT_EQ(icons[i], a["cursor"].asInt());
    const bool taken = a["taken"].asBool();
    if (kind == "corner") {
      EXPECT_EQ(edgesLit[i], -1);
      if (taken) {
        ASSERT_GE(cornersLit[i], 0);
        EXPECT_TRUE(Close(corners[cornersLit[i]], ToVec(a["handle"]), 1e-4f));
      } else {
        EXPECT_EQ(cornersLit[i], -1);
      }
    } else {
      EXPECT_EQ(cornersLit[i], -1);
      if (taken) {
        ASSERT_GE(edgesLit[i], 0);
        const auto& e = edges[edgesLit[i]];
        EXPECT_TRUE(Close((e.first + e.second) * 0.5f, ToVec(a["handle"]), 1e-4f));
      } else {
        EXPECT_EQ(edgesLit[i], -1);
      }
    }
  }
}

// A tip exactly as near a corner as an edge midpoint highlights the
// corner. The room is neither turned nor moved and the project sits at
// the origin at scale 2, so that both distances come out equal.
TEST_F(RoiToolLogicTest, ACornerAsNearAsTheEdgeMidpointWins) {
  ASSERT_TRUE(OpenPlaced());
  m_placement.position = glm::vec3(0.0f);
  m_placement.angle = 0.0f;
  m_placement.scale = 0.01f;
  PlaceProject(m_project, m_placement);
  const glm::vec3 lo(-8.0f), hi(8.0f);
  roi->SetRoiBB(lo, hi, true);
  roi->SetIsRoiDrawn(true);
  roi->SetLocked(true);
  roi->SetEnableResizingForMaskOctree(true);
  Frame();
  ASSERT_EQ(roi->GetMax(), hi);
  ASSERT_EQ(roi->GetRoiCorners().size(), 8u);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.0f);
  world->SetTranslation(glm::vec3(0.0f));
  // Halfway along the edge from (0, 8, 8) to the corner (8, 8, 8) and a
  // little off it in y: in the room both handles are 0.04 away (4 x 0.01
  // is half of 8 x 0.01 exactly, and the other two axes are the same for
  // both), which highlights without taking.
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  geometry->Clear(false);
  m_controller->SetOrientation(glm::mat4(1.0f));
  m_controller->SetPosition(glm::vec3(4.0f * 0.01f, 8.01f * 0.01f, 8.0f * 0.01f + 0.07f));
  logic->Update(0.01f);
  EXPECT_TRUE(logic->m_highlighting);
  EXPECT_EQ(roi->GetHighlightedEdgeIndex(true), -1);
  EXPECT_EQ(roi->GetHighlightedCornerIndex(true), -1);
  bool cornerMarker = false;
  for (const std::uint32_t i : geometry->GetSphereIndices()) {
    const GeometryVertex& v = geometry->GetVertices()[i];
    if (v.size == RoiToolLogic::k_handleMarkerSize) cornerMarker = Close(v.position, hi * 0.01f, 1e-6f);
  }
  EXPECT_TRUE(cornerMarker) << "the marker is not at the corner";
  // Right at the corner it is taken.
  m_controller->SetPosition(glm::vec3(7.99f * 0.01f, 8.0f * 0.01f, 8.0f * 0.01f + 0.07f));
  logic->Update(0.01f);
  const int corner = roi->GetHighlightedCornerIndex(true);
  ASSERT_GE(corner, 0);
  EXPECT_EQ(roi->GetRoiCorners()[corner], hi);
}

// A press on a taken corner drags it: the manager's corner follows the tip,
// the driver's maximum fixed level is the one of the dragged box, the
// cursor shows "Max Res", the other hand's highlights are cleared and the
// hand pulses. While the other hand drags, a press changes nothing.
TEST_F(RoiToolLogicTest, APressOnATakenCornerDragsItAndTheOtherHandsDragBlocksIt) {
  ASSERT_TRUE(OpenPlaced());
  const glm::vec3 lo(-12.0f, -8.0f, -6.0f), hi(10.0f, 9.0f, 7.0f);
  DrawBox(lo, hi);
  roi->HighlightCorner(3, false);
  roi->HighlightEdge(2, false);
  other->m_highlighting = true;
  Aim(hi + glm::vec3(0.004f, 0.003f, -0.002f));
  logic->Update(0.01f);
  ASSERT_GE(roi->GetHighlightedCornerIndex(true), 0);
  const std::size_t pulses = Pulses(RoiToolLogic::k_pulse);
  ASSERT_TRUE(Press());
  EXPECT_TRUE(logic->m_draggingCorner);
  EXPECT_FALSE(other->m_highlighting);
  EXPECT_EQ(roi->GetHighlightedCornerIndex(false), -1);
  EXPECT_EQ(roi->GetHighlightedEdgeIndex(false), -1);
  EXPECT_EQ(Pulses(RoiToolLogic::k_pulse), pulses + 1);

  const glm::vec3 to = hi + glm::vec3(5.0f, 3.0f, 2.0f);
  Aim(to);
  logic->Update(0.01f);
  EXPECT_TRUE(Close(roi->GetMax(), to, 2e-3f));
  EXPECT_TRUE(Close(roi->GetMin(), lo, 2e-3f));
  EXPECT_EQ(logic->m_cursorIcon, RoiCursorIcon::Resize);
  const int maxLevel = octree->GetMaxFixedLevel();
  octree->UpdateMaxFixedLevelByRoi(roi->GetMin(), roi->GetMax());
  EXPECT_EQ(octree->GetMaxFixedLevel(), maxLevel);
  EXPECT_EQ(logic->GetLastCursorText(),
            RoiToolLogic::MaxResText(maxLevel, m_project->GetProjectFile().GetPyramidHeight()));
  EXPECT_EQ(logic->GetLastCursorText().rfind("<b>Max Res:</b>\n", 0), 0u);
  // A resizable box's release ends the drag; no box was drawn, so it
  // leaves the event to the others.
  EXPECT_FALSE(Release());
  EXPECT_FALSE(logic->m_draggingCorner);

  // The other hand drags: this hand's press is consumed and changes nothing.
  const glm::vec3 min = roi->GetMin(), max = roi->GetMax();
  other->m_draggingCorner = true;
  Aim(max);
  logic->Update(0.01f);
  roi->HighlightCorner(7, true);
  EXPECT_TRUE(Press());
  EXPECT_FALSE(logic->m_draggingCorner);
  EXPECT_FALSE(logic->m_drawingBox);
  Aim(max + glm::vec3(3.0f));
  logic->Update(0.01f);
  EXPECT_EQ(roi->GetMin(), min);
  EXPECT_EQ(roi->GetMax(), max);
  other->m_draggingCorner = false;
  Release();
  EXPECT_FALSE(logic->m_draggingCorner);
}

// Locking applies the cached resolution (the driver's mode and level read
// back) and selects ROI 0; unlocking caches the driver's and leaves fixed
// level 0 in mode 1. Both mark the menus.
TEST_F(RoiToolLogicTest, LockingAppliesTheCachedResolutionAndUnlockingCachesIt) {
  ASSERT_TRUE(OpenPlaced());
  DrawBox(glm::vec3(-12.0f), glm::vec3(10.0f));
  roi->CacheMaskResolutionSettings({0, false});
  roi->SetSelectedRoiID(5);
  roi->SetAreMenusDirty({false, false});
  logic->ToggleRoiLock(true);
  EXPECT_FALSE(roi->GetEnableResizingForMaskOctree());
  EXPECT_EQ(roi->GetSelectedRoiID(), 0);
  EXPECT_EQ(octree->GetResolutionMode(), 0);
  EXPECT_EQ(roi->GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_EQ(m_tool->labelState, 0);
  logic->Update(0.01f);
  EXPECT_EQ(m_tool->labelState, 1);

  octree->SetResolutionMode(0);
  const int levelBefore = octree->GetFixedLevel();
  logic->ToggleRoiLock(false);
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  EXPECT_EQ(roi->GetCachedMaskResolutionSettings(), std::make_pair(levelBefore, false));
  EXPECT_EQ(octree->GetResolutionMode(), 1);
  EXPECT_EQ(octree->GetFixedLevel(), 0);
  EXPECT_EQ(octree->GetNextMaskBlockToSave(), -1);

  // Locked again: the cached mode 0 comes back.
  logic->ToggleRoiLock(true);
  EXPECT_EQ(octree->GetResolutionMode(), 0);
}

// Locking while the driver saves mask blocks shows the message for 3000 ms
// and leaves the box resizable; unlocking saves every pending block, each
// handed out once, so the loop ends within the call.
TEST_F(RoiToolLogicTest, LockingWhileBlocksAreSavedWaitsAndUnlockingSavesThePendingOnes) {
  ASSERT_TRUE(OpenPlaced());
  DrawBox(glm::vec3(-12.0f), glm::vec3(10.0f));
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  octree->SetIsSavingMaskBlock(true);
  logic->ToggleRoiLock(true);
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  EXPECT_EQ(hud->GetText(), "Saving mask blocks; please wait and try again soon.");
  EXPECT_TRUE(hud->IsMessageVisible());
  octree->SetIsSavingMaskBlock(false);
  logic->ToggleRoiLock(true);
  EXPECT_FALSE(roi->GetEnableResizingForMaskOctree());

  OctreeDriverTestAccess(*octree).SetMaskBlockWaiting(true);
  ASSERT_TRUE(octree->HasMaskBlocksToSave());
  logic->ToggleRoiLock(false);
  EXPECT_FALSE(octree->HasMaskBlocksToSave());
  EXPECT_EQ(octree->GetNextMaskBlockToSave(), -1);
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  roi->WaitForMaskAppends();
}

// Region picks with the preview off against the model's brick: inside, on
// a brick boundary (the lower brick), outside (the brick around the
// origin); each leaves the box locked and resizable in fixed level 0 of
// mode 1, the preview on, Paint mode, and sends "show_mask_octree" (true,
// -999.9) through the menus' filter 1. The static descent as a table with
// heights 0 (the whole box) and 20.
TEST_F(RoiToolLogicTest, RegionPicksAreTheModelsBricks) {
  ASSERT_TRUE(OpenPlaced(true));
  const auto [lo, hi] = m_project->GetTransformation()->GetBoundingBox();
  const int height = m_project->GetProjectFile().GetPyramidHeight();
  ASSERT_EQ(height, 2);
  const glm::vec3 mid = (lo + hi) * 0.5f;
  const std::vector<glm::vec3> points = {lo + 0.3f * (hi - lo), mid, hi + glm::vec3(5.0f, 0.0f, 0.0f)};
  // The press path once: a press inside with the preview off picks.
  renderer->SetMaskOctreePreview(false);
  roi->SetLocked(false);
  roi->SetEnableResizingForMaskOctree(false);
  Aim(points[0]);
  ASSERT_TRUE(Press());
  EXPECT_FALSE(Release());
  EXPECT_TRUE(roi->GetLocked());
  EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
  ASSERT_EQ(m_receiver.events.size(), 1u);
  EXPECT_TRUE(m_receiver.events[0].checked);
  EXPECT_FLOAT_EQ(m_receiver.events[0].value, -999.9f);
  EXPECT_EQ(m_receiver.events[0].argument, "");
  Json::Value cases(Json::arrayValue);
  std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
  for (const glm::vec3& p : points) {
    Json::Value c(Json::objectValue);
    c["kind"] = "brick";
    c["point"] = Vec(p);
    c["lo"] = Vec(lo);
    c["hi"] = Vec(hi);
    c["height"] = height;
    cases.append(c);
    roi->SetIsRoiDrawn(false);
    roi->SetLocked(false);
    roi->SetEnableResizingForMaskOctree(false);
    roi->SetMaskEditMode(3);
    renderer->SetMaskOctreePreview(false);
    logic->PickMaskRegion(p);
    boxes.emplace_back(roi->GetMin(), roi->GetMax());
    EXPECT_TRUE(roi->GetIsRoiDrawn());
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_TRUE(roi->GetEnableResizingForMaskOctree());
    EXPECT_EQ(roi->GetMaskEditMode(), 0);
    EXPECT_TRUE(renderer->GetMaskOctreePreview());
    EXPECT_EQ(octree->GetResolutionMode(), 1);
    EXPECT_EQ(octree->GetFixedLevel(), 0);
  }
  for (const int h : {0, 20}) {
    Json::Value c(Json::objectValue);
    c["kind"] = "brick";
    c["point"] = Vec(mid + glm::vec3(1.0f));
    c["lo"] = Vec(lo);
    c["hi"] = Vec(hi);
    c["height"] = h;
    cases.append(c);
    glm::vec3 l = lo, u = hi;
    RoiToolLogic::DescendToBrick(mid + glm::vec3(1.0f), l, u, h);
    boxes.emplace_back(l, u);
  }
  const Json::Value answers = TestSupport::RunCaseOracle("roi_model.py", cases);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_TRUE(Close(boxes[i].first, ToVec(answers[static_cast<int>(i)]["min"]), 1e-5f));
    EXPECT_TRUE(Close(boxes[i].second, ToVec(answers[static_cast<int>(i)]["max"]), 1e-5f));
  }
  EXPECT_EQ(boxes[3].first, lo);
  EXPECT_EQ(boxes[3].second, hi);
}

// A new mask takes the driver's next unused id: with ids 1 to 5 in the
// mask, 6; with every id in it, "No unused masks found." and the id stays.
// Deactivation selects ROI 0, clears the mask-statistics plot and sends
// "show_mask_octree" false.
TEST_F(RoiToolLogicTest, NewMaskTakesTheNextUnusedIdAndDeactivationSendsFalse) {
  ASSERT_TRUE(OpenPlaced());
  OctreeDriverMaskEditTestAccess masks(*octree);
  ASSERT_TRUE(masks.HasMaskBricks());
  const glm::ivec3 size = masks.BlockSize();
  ASSERT_GE(size.x * size.y * size.z, 65535);
  const auto root = [&](int ids) {
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    auto* voxels = reinterpret_cast<std::uint16_t*>(raster.GetData());
    for (int i = 0; i < ids; ++i) voxels[i] = static_cast<std::uint16_t>(i + 1);
    masks.SetRoot(std::move(raster));
  };
  root(5);
  roi->SetMaskID(1);
  logic->NewMask();
  EXPECT_EQ(roi->GetMaskID(), 6);
  root(65535);
  roi->SetMaskID(3);
  logic->NewMask();
  EXPECT_EQ(roi->GetMaskID(), 3);
  EXPECT_EQ(m_core->GetHUD()->GetText(), "No unused masks found.");

  roi->SetSelectedRoiID(3);
  m_receiver.events.clear();
  logic->DeactivateRoi();
  EXPECT_EQ(roi->GetSelectedRoiID(), 0);
  ASSERT_EQ(m_receiver.events.size(), 1u);
  EXPECT_FALSE(m_receiver.events[0].checked);
  EXPECT_FLOAT_EQ(m_receiver.events[0].value, -999.9f);
}

// Tips that map to no point: a NaN controller position, a pose of NaN and
// a placement of scale 0. None starts or changes a box, highlights or
// picks anything; a box being drawn keeps its last finite corners.
TEST_F(RoiToolLogicTest, TipsThatAreNoPointChangeNoBox) {
  ASSERT_TRUE(OpenPlaced());
  const glm::vec3 lo(-12.0f, -8.0f, -6.0f), hi(10.0f, 9.0f, 7.0f);
  DrawBox(lo, hi);
  const glm::vec3 min = roi->GetMin(), max = roi->GetMax();
  struct Bad {
    const char* what;
    glm::vec3 position;
    glm::mat4 pose;
    float scale;
  };
  const std::vector<Bad> bad = {{"NaN position", glm::vec3(k_nan), k_pose, 2.0f},
                                {"NaN pose", glm::vec3(0.1f), glm::mat4(k_nan), 2.0f},
                                {"scale 0", glm::vec3(0.1f), k_pose, 0.0f}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    m_placement.scale = b.scale;
    PlaceProject(m_project, m_placement);
    m_controller->SetOrientation(b.pose);
    m_controller->SetPosition(b.position);
    roi->HighlightCorner(2, true);
    logic->Update(0.01f);
    EXPECT_EQ(roi->GetHighlightedCornerIndex(true), -1);
    EXPECT_TRUE(Press());
    logic->Update(0.01f);
    Release();
    EXPECT_EQ(roi->GetMin(), min);
    EXPECT_EQ(roi->GetMax(), max);
    EXPECT_FALSE(logic->m_draggingCorner);
  }
  // A box being drawn keeps the corners of its last finite tip.
  m_placement.scale = 2.0f;
  PlaceProject(m_project, m_placement);
  roi->SetIsRoiDrawn(false);
  roi->SetLocked(false);
  roi->SetEnableResizingForMaskOctree(false);
  renderer->SetMaskOctreePreview(true);
  octree->SetResolutionMode(0);
  Aim(glm::vec3(-3.0f));
  ASSERT_TRUE(Press());
  ASSERT_TRUE(logic->m_drawingBox);
  Aim(glm::vec3(4.0f));
  logic->Update(0.01f);
  const glm::vec3 drawnMin = roi->GetMin(), drawnMax = roi->GetMax();
  m_controller->SetPosition(glm::vec3(k_nan));
  logic->Update(0.01f);
  m_controller->SetButton(IController::Trigger, 0);
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
  EXPECT_EQ(roi->GetMin(), drawnMin);
  EXPECT_EQ(roi->GetMax(), drawnMax);
  EXPECT_TRUE(IsFinitePoint(roi->GetMin()) && IsFinitePoint(roi->GetMax()));
}

// A Trigger release the event stream missed is repaired by the next frame:
// the drawing ends as a release would end it.
TEST_F(RoiToolLogicTest, AMissedTriggerReleaseIsRepairedByTheNextFrame) {
  ASSERT_TRUE(OpenPlaced());
  renderer->SetMaskOctreePreview(true);
  octree->SetResolutionMode(0);
  Aim(glm::vec3(-3.0f));
  ASSERT_TRUE(Press());
  Aim(glm::vec3(4.0f));
  m_controller->SetButton(IController::Trigger, 0);
  logic->Update(0.01f);
  EXPECT_FALSE(logic->m_triggerHeld);
  EXPECT_FALSE(logic->m_drawingBox);
  EXPECT_TRUE(roi->GetIsRoiDrawn());
}

// 10,000 frames of random presses, releases, touches and untouches of every
// button, random radial sections and random poses (some no number) on both
// hands: the box stays finite and the shared surface flag is never set.
TEST_F(RoiToolLogicTest, RandomInputOnBothHandsKeepsTheBoxFinite) {
  ASSERT_TRUE(OpenPlaced());
  std::mt19937 random(215);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> button(0, 4), action(0, 6), section(0, 9);
  const std::shared_ptr<TestSupport::TestController> hands[2] = {m_controller, m_left};
  RoiToolLogic* logics[2] = {logic, other};
  int drawnFrames = 0;
  for (int frame = 0; frame < 10000; ++frame) {
    const int h = frame % 2;
    const std::shared_ptr<TestSupport::TestController>& c = hands[h];
    RoiToolLogic* l = logics[h];
    if (unit(random) > 0.97f) {
      c->SetPosition(glm::vec3(k_nan));
    } else {
      Aim(c, glm::vec3(unit(random), unit(random), unit(random)) * 40.0f);
      if (unit(random) > 0.98f) c->SetOrientation(glm::mat4(k_nan));
    }
    const auto b = static_cast<std::uint32_t>(button(random));
    switch (action(random)) {
      case 0:
        c->SetButton(static_cast<int>(b), IController::k_pressed);
        l->OnPress(c, hands[1 - h], b);
        break;
      case 1:
        c->SetButton(static_cast<int>(b), 0);
        l->OnUnpress(c, hands[1 - h], b);
        break;
      case 2:
        l->OnTouch(c, hands[1 - h], b);
        break;
      case 3:
        l->OnUntouch(c, hands[1 - h], b);
        break;
      case 4: {
        HexaRadialMenuComponent* menu = (h == 0 ? m_tool : m_leftTool)->GetComponent<HexaRadialMenuComponent>();
        const auto& select = menu->callbacks[RadialEventKind::Select];
        const auto found = select.find(section(random));
        if (found != select.end() && found->second) found->second();
        break;
      }
      default:
        break;
    }
    l->Update(0.011f);
    if (frame % 500 == 499) {
      Frame();
      FixRoom();
    }
    ASSERT_TRUE(IsFinitePoint(roi->GetMin()) && IsFinitePoint(roi->GetMax())) << "frame " << frame;
    ASSERT_FALSE(RoiToolLogic::s_surfaceGenerationActive) << "frame " << frame;
    if (roi->GetIsRoiDrawn()) ++drawnFrames;
  }
  // The input reached the box: some frames had one.
  EXPECT_GT(drawnFrames, 0);
}

// The pure helpers as tables: the nearest point (first of equals, -1 for
// none), the highlight colour truncated per component, the text.
TEST_F(RoiToolLogicTest, TheNearestPointAndTheColourRamp) {
  struct Nearest {
    glm::vec3 p;
    std::vector<glm::vec3> points;
    int index;
  };
  for (const Nearest& n : {Nearest{glm::vec3(0.0f), {}, -1},
                           Nearest{glm::vec3(0.0f), {glm::vec3(1.0f), glm::vec3(-1.0f)}, 0},
                           Nearest{glm::vec3(0.9f), {glm::vec3(-1.0f), glm::vec3(1.0f), glm::vec3(1.0f)}, 1}})
    EXPECT_EQ(RoiToolLogic::FindNearestPoint(n.p, n.points), n.index);
  struct Ramp {
    float d;
    glm::ivec4 colour;
  };
  // (d - 0.03) * 5.882353 of the way from (255, 15, 15) to (15, 15, 255).
  for (const Ramp& r : {Ramp{0.03f, {255, 15, 15, 235}}, Ramp{0.05f, {226, 15, 43, 235}},
                        Ramp{0.1f, {156, 15, 113, 235}}, Ramp{0.17f, {57, 15, 212, 235}}})
    EXPECT_EQ(RoiToolLogic::HighlightColour(r.d), r.colour) << r.d;
  EXPECT_EQ(RoiToolLogic::MaxResText(2, 4), "<b>Max Res:</b>\n3 of 5");
  EXPECT_STREQ(RoiToolLogic::CursorIconFile(1), "newROI.pvr");
  EXPECT_EQ(RoiToolLogic::CursorIconFile(0), nullptr);
}

}  // namespace
