#pragma once
// The ways of drawing a volume ("renders") and one project's state of them.
//
// A render is a family of ray-casting programs (one per admissible set of
// options), the rules that tie its options together and the sliders that
// feed the programs' uniforms. The scheme file is read once per process into
// a process-wide render list; every project's RenderSchemes starts from a
// copy of it and keeps which render is current, each render's active variant
// and slider values, and the palette state (colour maps, an added palette,
// the transfer function).
//
// Everything here runs on the frame thread with the GL context current;
// nothing is locked.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <json/value.h>

class Core;
namespace ProjectIO {
class Project;
}

#include "foundation/voxels/raster/raster.h"
#include "misc/changestamp.h"
#include "misc/vfexport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

// A user-edited colour and opacity ramp: a 1 x 255 RGBA8 raster rebuilt on
// every edit, uploaded to texture unit 5 when applied.
class VOXMIRA_API TransferFunction {
 public:
  using ColorPoints = std::vector<std::pair<float, glm::vec3>>;
  using OpacityPoints = std::vector<std::pair<float, float>>;

  static constexpr int k_rampHeight = 255;

  TransferFunction();
  TransferFunction(const ColorPoints& colors, const OpacityPoints& opacities);

  void AddColor(const glm::vec3& color);
  void AddOpacity(float opacity, float position);
  void RemoveColor(int index);
  void RemoveOpacity(int index);
  void SetColor(int index, const glm::vec3& color);
  void SetColorPosition(int index, float position);
  void SetOpacity(int index, float opacity);
  void SetOpacityPosition(int index, float position);
  // Ignored while the function is locked: a user editing the function keeps
  // it against the points that a session or a stored setting would bring.
  void SetPoints(const ColorPoints& colors, const OpacityPoints& opacities);
  void SetLocked(bool locked) { m_locked = locked; }
  bool IsLocked() const { return m_locked; }

  ColorPoints GetColors() const { return m_colorPoints; }
  OpacityPoints GetOpacities() const { return m_opacityPoints; }
  Raster GetRaster() const { return m_raster; }
  // Taken afresh whenever the ramp is rebuilt: what Apply uploads is the
  // same for one stamp.
  std::uint64_t GetStamp() const { return m_stamp; }

  void Rebuild();
  void Apply();

 private:
  // (position, colour) and (position, opacity), in insertion order.
  ColorPoints m_colorPoints;
  OpacityPoints m_opacityPoints;
  bool m_locked = false;
  Raster m_raster;
  std::uint64_t m_stamp = NextChangeStamp();
  VF::TexturePtr m_texture;
};

class VOXMIRA_API RenderSchemes {
 public:
  class VOXMIRA_API Render {
   public:
    struct Option {
      std::string name;
      std::string text;
      std::string icon;
      std::string defines;
      std::string hideif;
      std::string addDivider;
    };

    struct Rule {
      std::string condition;
      std::vector<std::string> activated;
      std::vector<std::string> deactivated;
    };

    // The variant's program for bricks whose every sample takes the plain
    // road (a float brick, no mask brick, no head clipping): its file is the
    // variant's with ".plain.fs" for ".fs", built on first use; a render
    // without such files has none.
    struct PlainProgram {
      std::string fragmentFile;  // in the volume shaders' folder
      std::string vertexFile;    // the render's own when empty
      bool tried = false;
      std::shared_ptr<VF::Shader> shader;
    };

    struct Variant {
      std::map<std::string, Option> options;
      // Shared between the copies of a render: a linked program cannot be
      // duplicated, and every project's copy draws with the same programs.
      // Built at the variant's first use (BuildProgram): of a render's
      // hundreds of variants a session draws with a few.
      std::shared_ptr<VF::Shader> shader;
      // Its program's fragment stage, in the volume shaders' folder.
      std::string fragmentFile;
      std::shared_ptr<PlainProgram> plain;
      // The same two roads leaving the composition of bricks to the
      // target's blending (".blended.fs", ".plain.blended.fs").
      std::shared_ptr<PlainProgram> blended;
      std::shared_ptr<PlainProgram> plainBlended;
      // The blended roads drawing every brick of a pass in one instanced
      // draw over one atlas texture (".atlas.fs", ".plain.atlas.fs").
      std::shared_ptr<PlainProgram> atlas;
      std::shared_ptr<PlainProgram> plainAtlas;
      // The plain atlas road as one ray per pixel walking the bricks
      // (".plain.walk.fs"), and the same over an atlas sampled without
      // interpolation (".plain.walk.nearest.fs"), whose samples need no
      // clamp of their own.
      std::shared_ptr<PlainProgram> plainWalk;
      std::shared_ptr<PlainProgram> plainWalkNearest;
    };

    // One slider; T is float, glm::vec2, glm::vec3 or glm::vec4.
    template <typename T>
    struct SliderUniform {
      std::string name;
      std::string uniform;
      T value{};
      T min{};
      T max{};
      bool logScale = false;
      bool isDouble = false;
      bool unit = false;
      bool multiChannel = false;
      bool active = false;

      // The value the programs receive (exp of a log-scaled value,
      // normalised into [0, 1] when `unit` is set as well).
      T GetShaderValue() const;
      // The slider at the value `x` the programs would receive, per
      // component: false, with the slider unchanged, when any component
      // lies outside what the limits allow (or is not a number).
      bool SetValue(const T& x);
    };
    using FloatUniform = SliderUniform<float>;
    using Vec2Uniform = SliderUniform<glm::vec2>;
    using Vec3Uniform = SliderUniform<glm::vec3>;
    using Vec4Uniform = SliderUniform<glm::vec4>;

    Render() = default;
    Render(const std::string& name, const std::string& fragmentShader, const std::string& vertexShader,
           const std::string& defaultDefines);

    std::string GetName() const { return m_name; }
    const std::string& GetFragmentShader() const { return m_fragmentShader; }
    const std::string& GetVertexShader() const { return m_vertexShader; }
    const std::string& GetDefaultDefines() const { return m_defaultDefines; }
    std::vector<Option>& GetOptions() { return m_options; }
    const std::map<std::string, Rule>& GetRules() const { return m_rules; }
    const std::vector<Variant>& GetVariants() const { return m_variants; }

    std::vector<FloatUniform>& GetFloatVect() { return m_floatUniforms; }
    std::vector<Vec2Uniform>& GetVect2() { return m_vec2Uniforms; }
    std::vector<Vec3Uniform>& GetVect3() { return m_vec3Uniforms; }
    std::vector<Vec4Uniform>& GetVect4() { return m_vec4Uniforms; }

    // The active variant's program; null while the render has no variants.
    VF::Shader* GetShader();
    // Variant `index`'s program, built when it is first asked for (a build
    // that fails is kept, unlinked, and not tried again); null for an index
    // beyond the variants.
    VF::Shader* BuildProgram(int index);
    // The active variant's plain-road program, or null when it has none.
    VF::Shader* GetPlainShader();
    // The active variant's program (or plain-road program) whose bricks the
    // target's blending composes, or null when the render has none.
    VF::Shader* GetBlendedShader(bool plain);
    // The same drawing all bricks of a pass as instances over the bricks'
    // atlas (vertex stage volumeBrick.vs), or null when the render has none.
    VF::Shader* GetAtlasShader(bool plain);
    // The plain atlas road drawn as one ray per pixel through the volume's
    // box, walking a table of the drawn bricks, or null when the render has
    // none; `nearest` for an atlas sampled without interpolation.
    VF::Shader* GetWalkShader(bool nearest);
    // Whether one channel's samples of at most `raw` (0..1 of the type's
    // range) all take intensity 0 through the window and the threshold, so
    // that a brick holding no larger sample shows nothing.
    bool IsHiddenUpTo(float raw);
    int GetActiveVariant() const { return m_activeVariant; }
    void SetActiveVariant(int i);
    void ActivateVariant();
    bool IsOptionEnabled(const std::string& name) const;
    void EnableOption(const std::string& name, bool enable, bool applyRules);
    void SetOptionsAndRules(const std::vector<Option>& options, const std::map<std::string, Rule>& rules);
    void Reload(const std::vector<Option>& globalOptions);

    void SetParametersStatusIfName(const char* uniformName, VF::Shader::VF_TYPE type);
    void ResetParametersStatus();
    void Apply();
    // The sliders' uniforms into `shader`, one of this render's programs.
    void Apply(VF::Shader& shader);
    std::map<std::string, std::string> ToMap() const;

    FloatUniform* GetFloatUniform(const std::string& name);
    Vec2Uniform* GetVec2Uniform(const std::string& name);
    Vec3Uniform* GetVec3Uniform(const std::string& name);
    Vec4Uniform* GetVec4Uniform(const std::string& name);

    // The sliders object: slider values keyed by uniform name.
    Json::Value Serialize() const;
    void Deserialize(Json::Value sliders);

    // Builds every admissible option subset of `chosen` + `remaining` (see
    // renderschemesvariants.cpp for the order); their programs are compiled
    // at first use.
    void BuildVariants(std::vector<Option> chosen, std::vector<Option> remaining);
    // The program of one extra road of a variant, built on first use; `what`
    // names it and `fallback` says what draws instead when it does not build.
    VF::Shader* BuildRoad(PlainProgram* road, const char* what, const char* fallback);

    // ---- Channel sliders (renderschemessliders.cpp) ----------------------
    // The sliders the engine knows by name: per-channel brightness,
    // contrast, threshold and window. Channels are 0 to 3.
    void SaveSliderValue(int channel);
    void SetSliderValue(int index, float value);
    glm::vec4 GetSliderValues() const { return m_sliderValues; }
    void ToggleIntensityByChannel(int channel, bool on, Core* core);
    void ToggleThresholdByChannel(int channel, bool on);
    bool IsChannelEnabled(int channel);
    // (lowest data value that still shows, upper threshold) of one channel.
    glm::vec2 GetNativeThreshold(int channel, bool rgba);
    // Lower and upper thresholds of every channel, clamped to [0, 1].
    std::pair<glm::vec4, glm::vec4> GetNativeThresholds(int channelCount);
    // ---- end of channel sliders -----------------------------------------

   private:
    void EnableOptionGuarded(const std::string& name, bool enable, bool applyRules,
                             std::set<std::string>& disabling);
    int FindVariant(const std::map<std::string, Option>& options) const;

   public:
    std::vector<Variant> m_variants;
    int m_activeVariant = 0;
    std::string m_name;
    std::string m_defaultDefines;
    std::vector<Option> m_options;
    std::map<std::string, Rule> m_rules;
    std::string m_fragmentShader;
    std::string m_vertexShader;
    std::vector<FloatUniform> m_floatUniforms;
    std::vector<Vec2Uniform> m_vec2Uniforms;
    std::vector<Vec3Uniform> m_vec3Uniforms;
    std::vector<Vec4Uniform> m_vec4Uniforms;
    glm::vec4 m_sliderValues{0.0f};
    glm::vec4 m_savedThresholdHigh{0.0f};
    glm::vec4 m_savedThresholdLow{0.0f};
  };

  static inline const std::string k_transferFunctionPaletteID = "transfer";

  RenderSchemes();
  ~RenderSchemes();
  RenderSchemes(const RenderSchemes&) = delete;
  RenderSchemes& operator=(const RenderSchemes&) = delete;

  // Reads a scheme file into the process-wide render list, builds every
  // render's variants and fills the palette tables. False when the file was
  // missing or refused (nothing added then).
  static bool OpenSchemeFile(const char* path);
  // The global options of the last scheme file read (Reload needs them).
  static const std::vector<Render::Option>& GetGlobalOptions();

  // The render list and the palette state refer to indices the caller keeps
  // in range; with an empty render list the render operations do nothing
  // and the render getters return null.
  void ActivateRender(int index, bool plain = false);
  void ApplyCurrentRender();
  void IncreaseCurrentRender();
  void DecreaseCurrentRender();
  Render* GetCurrentRender();
  Render* GetRender(int i);
  int GetRenderCount() const { return static_cast<int>(m_renders.size()); }
  Render* GetSliceRender();
  int GetCurrentRenderID() const { return m_currentRender; }
  void SetCurrentRenderID(int id) { m_currentRender = id; }
  TransferFunction* GetTransferFunction() { return &m_transferFunction; }

  // ---- Persistence (renderschemespersistence.cpp) ----------------------
  // The render-scheme JSON document and the project-store keys of a preset
  // (0 = the bare key names).
  Json::Value Serialize() const;
  void Deserialize(Json::Value document);
  void SaveShaderSettings(ProjectIO::Project& project, int preset);
  // True when the stored look says which options the render it makes
  // current has on: a look of only a palette (a render preset of an older
  // project) leaves them to the opener's default.
  bool LoadShaderSettings(ProjectIO::Project& project, int preset);
  // ---- end of persistence ---------------------------------------------

  // Palettes (renderschemespalettes.cpp).
  void AddPalette(std::string& name, Raster& raster);
  void ApplyCurrentPalette();
  // Moves whenever the texture that ApplyCurrentPalette binds for the
  // current ID may have new pixels in place (a palette added under a name,
  // the palette tables filled again, the transfer function edited). Which
  // texture is bound, and its size and filter, the caller reads from the
  // binding itself.
  std::uint64_t GetPaletteStamp() const;
  Raster GetRaster() const;
  void ReadBackPaletteRaster();
  VF::TexturePtr GetCurrentPalette() const;
  std::string GetCurrentPaletteID() const { return m_currentPaletteID; }
  int GetCurrentPaletteIDint() const;
  bool HasPalette(const std::string& id) const;
  void SetCurrentPalette(int palette);
  void SetCurrentPalette(std::string palette);
  void NextPalette();
  void PreviousePalette();
  // Releases the process-wide table's references to the colour-map
  // textures (application shutdown).
  static void Free();
  // Fills the process-wide palette tables: the sixteen built-in colour
  // maps, then the user's ".png" colour maps. Called by OpenSchemeFile.
  static void FillPaletteTables();

 private:
  // Persistence helpers: make a stored palette text or old-palette index
  // current when this machine has its texture.
  void SelectStoredPalette(const std::string& text);
  void SelectOldPalette(int index);

  int m_currentRender = 0;
  std::string m_currentPaletteID;
  Raster m_paletteRaster;
  std::string m_customPaletteName;
  // Whether AddPalette inserted the entry under m_customPaletteName (it
  // keeps an existing entry, such as a loaded colour map's, and must not
  // erase it later).
  bool m_customPaletteInserted = false;
  std::vector<Render> m_renders;
  std::map<std::string, std::shared_ptr<VF::Texture>> m_palettes;
  std::map<std::string, Raster> m_paletteRasters;
  std::map<int, std::string> m_oldPalettes;
  TransferFunction m_transferFunction;
  VF::FBO m_customPaletteTarget;
};

// Process-wide tables, created on first use. The render list lives with the
// render model, the three palette tables with the palettes.
VOXMIRA_API std::vector<RenderSchemes::Render>& GetSchemeRenders();
VOXMIRA_API std::map<std::string, VF::TexturePtr>& GetPalettes();
VOXMIRA_API std::map<int, std::string>& GetOldPalettes();
VOXMIRA_API std::map<std::string, Raster>& GetPaletteRaster();
