// The presentation previews in the application's Core: the podium's
// narration pictures (thumbnails turned upright or the default picture,
// their sizes, a press that starts the presentation there), the slide
// pictures of the active files (cards through their thumbnail, videos
// skipped, presses that show their slide and highlight only themselves),
// stepping through the slides, rebuilding only while shown, and the
// texture formats of every raster type.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "narration/preview.h"
#include "podium/podium.h"
#include "presentations/narrationthumbnailpreview.h"
#include "datalibraries/presentationlibrary.h"
#include "presentations/presentationmanager.h"
#include "presentations/previewtexture.h"
#include "presentations/supplementaryfilepreview.h"
#include "supplementalfilemanager/displayfixture.h"
#include "support/logcapture.h"
#include "support/presentationmanagerprobe.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfserialisationraster.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using namespace SupplementalDisplayTesting;

// The texture's level 0 as tightly packed RGB bytes, first row first.
std::string TextureRGB(const VF::Texture& texture) {
  // Needs a current GL context. Level 0 is read through the GL_TEXTURE_2D binding, which is 0
  // again afterwards, so a caller's own binding does not survive.
  glBindTexture(GL_TEXTURE_2D, texture.GetName());
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::string bytes(static_cast<std::size_t>(w) * h * 3, '\0');
  // By default GL starts each row on a multiple of four bytes. A picture 15 pixels wide has 45
  // bytes a row and would be written 48 apart, past the end of the string. The setting stays at 1
  // after the call.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

Raster PatternPicture(int w, int h, int seed) {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, {w, h, 1});
  auto* p = static_cast<std::uint8_t*>(picture.GetData());
  // The block is filled whole, row padding included. 37 and 251 share no factor, so the values
  // repeat only after 251 bytes and a shifted or swapped row shows as a difference; the seed keeps
  // two pictures apart.
  for (std::size_t i = 0; i < picture.GetDataSize(); ++i) p[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) % 251);
  return picture;
}

// The rows of an RGB picture in the other order, packed.
std::string Upright(const Raster& picture) {
  const int w = picture.GetSize().x, h = picture.GetSize().y;
  std::string out;
  // Rows are fetched one by one and cut to w * 3 bytes, which leaves out the padding at their
  // ends.
  for (int y = h - 1; y >= 0; --y)
    out.append(reinterpret_cast<const char*>(picture.GetScanLinePtr(y, 0)), static_cast<std::size_t>(w) * 3);
  return out;
}

VF::FileHandle Serialised(const Raster& picture) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(stream, picture);
  stream.Seek(0);
  return stream;
}

class PreviewTest : public DisplayTest {
 protected:
  ImageRender* Render() const { return m_core->GetImageRender(); }
  // Calls the callback straight away, without a pointer or a hit test. ASSERT_ leaves only this
  // function, so after a missing callback the test itself runs on.
  static void Press(const ImageRender::ItemPtr& item) {
    ASSERT_TRUE(item->GetInteractiveObject());
    ASSERT_TRUE(item->GetInteractiveObject()->GetPressCallback());
    item->GetInteractiveObject()->GetPressCallback()();
  }
  // Both previews put their items into the same ImageRender, so the kind tells them apart. The
  // result keeps the order of the entries, which the tests index into.
  std::vector<ImageRender::ItemPtr> Items(int kind) const {
    std::vector<ImageRender::ItemPtr> items;
    for (const ImageRender::Entry& e : Render()->GetEntries())
      if (e.second->GetType() == kind) items.push_back(e.second);
    return items;
  }
  // PIL's RGB bytes of a PNG below the program-data folder.
  std::string PilRGB(const std::string& png) {
    const fs::path raw = m_dir.Path() / "pil.raw";
    // PIL decodes the PNG independently of the application. convert('RGB').tobytes() gives three
    // bytes a pixel, top row first and without padding, the same layout TextureRGB returns.
    const std::string line = std::string(VOXMIRA_PYTHON) +
                             " -c \"import sys; from PIL import Image; "
                             "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" " +
                             TestSupport::ShellQuote((m_base / png).string()) + " " +
                             TestSupport::ShellQuote(raw.string());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << output;
    return TestSupport::ReadFileBytes(raw);
  }
};

TEST_F(PreviewTest, NarrationPicturesAreTheThumbnailsUprightOrTheDefaultAndRestartThePresentationThere) {
  PresentationManager* presentations = m_core->GetPresentationManager();
  ASSERT_NE(presentations, nullptr);
  PresentationFile presentation;
  presentation.header.title = "Cells";
  // 15 pixels make 45 bytes a row, which the raster pads to 48, while 16 pixels make exactly 48:
  // one picture with padding and one without. The narration between them gets no thumbnail and has
  // to show the default.
  const Raster first = PatternPicture(15, 9, 1), third = PatternPicture(16, 9, 3);
  presentation.narrations.resize(3);
  presentation.narrations[0].narrationThumbnail = Serialised(first);
  presentation.narrations[2].narrationThumbnail = Serialised(third);
  PresentationManagerProbe::Presentation(presentations) = presentation;

  Preview* preview = m_core->GetPodium()->GetViewerPreview();
  ASSERT_NE(preview, nullptr);
  preview->Refresh();
  const std::vector<ImageRender::ItemPtr> items = Items(ImageRender::k_typeThumbnails);
  ASSERT_EQ(items.size(), 3u);
  // The display size does not follow the raster: 15 x 9 and 16 x 9 both show at 160 x 90, and the
  // default picture is a square of 106.
  const glm::vec2 sizes[] = {{160, 90}, {106, 106}, {160, 90}};
  for (int j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(items[j]->GetImageSize(), sizes[j]);
    EXPECT_TRUE(items[j]->GetVisible());
    ASSERT_NE(items[j]->GetTexture(), nullptr);
  }
  // The same texture object, not just the same pixels: the default comes from the texture manager
  // and is shared.
  EXPECT_EQ(items[1]->GetTexture(), TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false));
  // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of raw bytes.
  EXPECT_TRUE(TextureRGB(*items[0]->GetTexture()) == Upright(first));
  EXPECT_TRUE(TextureRGB(*items[2]->GetTexture()) == Upright(third));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The press plays the library's presentation from that narration.
  using Item = PresentationFile::PresentationItemType;
  // The presentation set through the probe is not in the library, so the press would find nothing
  // to play without this file of the same title. An empty result means that no file was made.
  ASSERT_FALSE(m_core->GetPresentationLibrary()
                   ->CreatePresentationFile("Cells", "", "", 0, {}, {},
                                            {Item::NarrationItem, Item::NarrationItem, Item::NarrationItem},
                                            presentation.narrations, {})
                   .empty());
  {
    ScriptedNarrationStarts starts(presentations);
    // The presentation already plays when the press comes, so the press has to start it again at
    // the chosen place and not merely start from rest.
    PresentationManagerProbe::SetState(presentations, PresentationManager::k_playing);
    Press(items[2]);
    EXPECT_EQ(starts.started, std::vector<std::size_t>{2});
    EXPECT_EQ(presentations->GetState(), PresentationManager::k_playing);
    // All three items are narrations, so narration 2 is also item 2 of the order.
    EXPECT_EQ(presentations->GetPresentationIndex(), 2);
    EXPECT_EQ(presentations->GetCurrentPresentation().header.title, "Cells");
  }

  // A thumbnail that is no picture shows the default one and says so.
  presentation.narrations[0].narrationThumbnail = InMemory("not a raster at all");
  PresentationManagerProbe::Presentation(presentations) = presentation;
  TestSupport::LogCapture log;
  preview->Refresh();
  const std::vector<ImageRender::ItemPtr> again = Items(ImageRender::k_typeThumbnails);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0]->GetImageSize(), glm::vec2(106, 106));
  // The message counts from 1: narrations[0] is reported as narration 1.
  EXPECT_EQ(log.Count("The thumbnail of narration 1 of the presentation Cells is damaged"), 1u) << log.Text();
}

TEST_F(PreviewTest, SlidePicturesSkipVideosShowTheirSlideAndStepThroughThePlaces) {
  Files({Png("pictures/thumb.png", 12, 8, "RGB", 5)});
  // Slides 0, 1 and 2 are the picture, the video and the card. The video gets no item, so items
  // and slides are numbered differently from there on: item 1 is slide 2.
  Library({Png("supplemental/a.png", 30, 20, "RGB", 1), Clip("supplemental/b.mp4"), Bytes("supplemental/c.vxc", 10)});
  CardRecord card;
  card.m_projectName = "main";
  const std::string png = TestSupport::ReadFileBytes(m_base / "pictures/thumb.png");
  card.m_imageDataThumbnail = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
  // The card entered the library as ten filler bytes; a real card takes their place here, before
  // Refresh reads the file.
  ASSERT_TRUE(CardManager::SaveCardToFile(card, m_base / "supplemental/c.vxc"));

  Preview* preview = m_core->GetPreview();
  ASSERT_NE(dynamic_cast<SupplementaryFilePreview*>(preview), nullptr);
  preview->Refresh();
  const std::vector<ImageRender::ItemPtr> items = Items(ImageRender::k_typeSlides);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->GetName(), "supplemental/a.png");
  EXPECT_EQ(items[1]->GetName(), "supplemental/c.vxc");
  EXPECT_EQ(items[0]->GetImageSize(), glm::vec2(30, 20));
  EXPECT_EQ(items[1]->GetImageSize(), glm::vec2(12, 8));
  // 30 pixels of three bytes: rows that the raster pads to four bytes.
  EXPECT_TRUE(TextureRGB(*items[0]->GetTexture()) == PilRGB("supplemental/a.png"));
  EXPECT_TRUE(TextureRGB(*items[1]->GetTexture()) == PilRGB("pictures/thumb.png"));

  Press(items[1]);
  // The press gives the place in the file list, with the video counted, not the place among the
  // items, which would be 1.
  EXPECT_EQ(m_manager->GetSlideIndex(), 2);
  EXPECT_FALSE(items[0]->GetHighlighted());
  EXPECT_TRUE(items[1]->GetHighlighted());
  Press(items[0]);
  EXPECT_EQ(m_manager->GetSlideIndex(), 0);
  EXPECT_TRUE(items[0]->GetHighlighted());
  EXPECT_FALSE(items[1]->GetHighlighted());
  // A card hidden by the arc is not pressed.
  items[1]->SetVisible(false);
  Press(items[1]);
  // Press reaches the callback even for a hidden item, so it is the callback that has to turn the
  // press down. Slide 0 is still the one from the press before.
  EXPECT_EQ(m_manager->GetSlideIndex(), 0);

  // There are four places for three files: 0 to 2 are the files and 3 comes after the last. Next
  // goes from 2 to 3 and then round to 0; Previous goes from 0 back to 3.
  m_manager->SetSlideIndex(2);
  preview->Next();
  EXPECT_EQ(m_manager->GetSlideIndex(), 3);
  preview->Next();
  EXPECT_EQ(m_manager->GetSlideIndex(), 0);
  preview->Previous();
  EXPECT_EQ(m_manager->GetSlideIndex(), 3);

  // Dirty but not shown: the items stay; shown: they are built again.
  preview->RequestRebuild();
  preview->SetVisible(false);
  preview->Update(0.0f);
  EXPECT_TRUE(preview->IsDirty());
  // The same item object, not an equal one, shows that nothing was rebuilt. The dirty mark stays,
  // so the rebuild is put off until the preview is shown and not lost.
  EXPECT_EQ(Items(ImageRender::k_typeSlides)[0], items[0]);
  preview->SetVisible(true);
  preview->Update(0.0f);
  EXPECT_FALSE(preview->IsDirty());
  ASSERT_EQ(Items(ImageRender::k_typeSlides).size(), 2u);
  EXPECT_NE(Items(ImageRender::k_typeSlides)[0], items[0]);
}

TEST_F(PreviewTest, ACardWhoseThumbnailIsNoPictureShowsTheDefaultAndWarnsOnce) {
  Files({Png("pictures/whole.png", 12, 8, "RGB", 5)});
  const std::string png = TestSupport::ReadFileBytes(m_base / "pictures/whole.png");
  const std::string text = "plain text, no picture";
  struct Case {
    const char* what;
    std::string thumbnail;
  };
  // The three break at different depths: a string that is no Base64, one that decodes to bytes
  // that are no picture, and a PNG that begins correctly and stops halfway.
  const Case cases[] = {
      {"not Base64", "this is not base64 of a png"},
      {"Base64 of text", Base64Encode(text.data(), static_cast<unsigned int>(text.size()))},
      {"Base64 of a cut PNG", Base64Encode(png.data(), static_cast<unsigned int>(png.size() / 2))},
  };
  Library({Bytes("supplemental/bad.vxc", 10)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardRecord card;
    card.m_imageDataThumbnail = c.thumbnail;
    // Each case overwrites the same file and the library is not set again, so Refresh has to read
    // the card anew for every case.
    ASSERT_TRUE(CardManager::SaveCardToFile(card, m_base / "supplemental/bad.vxc"));
    // Made inside the loop, so each case counts its own warning and not those before it.
    TestSupport::LogCapture log;
    m_core->GetPreview()->Refresh();
    const std::vector<ImageRender::ItemPtr> items = Items(ImageRender::k_typeSlides);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetTexture(), TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false));
    EXPECT_EQ(log.Count("bad.vxc in the slide preview"), 1u) << log.Text();
  }
}

TEST_F(PreviewTest, EachRasterTypeGetsItsTextureFormat) {
  struct Case {
    Raster::DataType type;
    GLint internal;
  };
  // The 8-bit RGB and RGBA types go to sRGB formats, while R8 and RG8 stay linear. The 32-bit
  // whole-number types go to unsigned integer formats, which a shader reads through integer
  // samplers.
  const Case cases[] = {
      {Raster::R8, GL_R8},           {Raster::R16, GL_R16},         {Raster::R32, GL_R32UI},
      {Raster::RG8, GL_RG8},         {Raster::RG16, GL_RG16},       {Raster::RG32, GL_RG32UI},
      {Raster::RGB8, GL_SRGB8},      {Raster::RGB16, GL_RGB16},     {Raster::RGB32, GL_RGB32UI},
      {Raster::RGBA8, GL_SRGB8_ALPHA8}, {Raster::RGBA16, GL_RGBA16}, {Raster::RGBA32, GL_RGBA32UI},
      {Raster::RF, GL_R16F},         {Raster::RHF, GL_R16F},        {Raster::RGF, GL_RG32F},
      {Raster::RGBF, GL_RGB32F},     {Raster::RGBAF, GL_RGBA32F},   {Raster::RGHF, GL_RG16F},
      {Raster::RGBHF, GL_RGB16F},    {Raster::RGBAHF, GL_RGBA16F},
  };
  // GL keeps an error until it is asked for and may hold more than one. Emptying them first makes
  // the check after each upload speak for that upload alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    VF::TexturePtr texture = VF::Texture::Create();
    // Three pixels a row: rows not padded to four bytes.
    ASSERT_TRUE(PreviewTexture::Upload(*texture, Raster::ConstructEmpty(c.type, {3, 2, 1})));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    GLint internal = 0, minFilter = 0, wrapR = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, &wrapR);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(internal, c.internal);
    // A new texture starts with a mipmap filter and GL_REPEAT, so neither value checked here is
    // GL's default. Integer formats such as GL_R32UI count as incomplete under a linear filter, so
    // GL_NEAREST is what lets every type in the table be sampled.
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(wrapR, GL_CLAMP_TO_EDGE);
  }
}

}  // namespace
