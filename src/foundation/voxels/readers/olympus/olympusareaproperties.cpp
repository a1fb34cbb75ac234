/*
 * Reads the size, axes, channels and region types of an Olympus area through the vendor library,
 * and builds the axis positions that select one image in it. Each Read function opens a list
 * property, copies its texts, releases it and then opens one information property per listed name;
 * the image size needs a single property. Property ties the library's handle to a scope, and its
 * Values method fetches the raw records that Int32At, Int64At and TextAt decode. Whatever cannot
 * be opened or read is left out or keeps its default, without an error to the caller.
 * MakeOlympusAxisPositions calls no library function and works from the axes and region types read
 * earlier.
 */
#include "foundation/voxels/readers/olympus/olympusareaproperties.h"

#include <cstring>

#include "misc/logging.h"

namespace {

using Olympus::Handle;
using Olympus::ValueRecord;

// A property opened for one read, released on every way out.
class Property {
 public:
  // The parameter structures are locals that point into the caller's string, so they are valid
  // only during the GetAreaProperty call. One name and value pair at most is passed; without a
  // parameter name the library gets a null pointer.
  Property(Handle accessor, Handle area, const char16_t* name, const char16_t* parameterName = nullptr,
           const std::u16string* parameterValue = nullptr)
      : m_accessor(accessor) {
    Olympus::PropertyParameter parameter{parameterName, parameterValue != nullptr ? parameterValue->c_str() : nullptr};
    Olympus::PropertyParameters parameters{1, &parameter};
    if (Olympus::GetAreaProperty(accessor, area, name, parameterName != nullptr ? &parameters : nullptr,
                                 &m_property) != Olympus::k_ok) {
      // A failed call may have written to the handle. Null is what Opened and the destructor test,
      // so nothing is released that was never opened.
      m_property = nullptr;
    }
  }
  ~Property() {
    if (m_property != nullptr) Olympus::ReleaseProperty(m_accessor, m_property);
  }
  // A copy would hold the same handle and release it twice.
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  bool Opened() const { return m_property != nullptr; }

  // The values of `name`: a counting call, then the records. Answers the
  // counting call's result; the records are read only when it is k_ok.
  Olympus::Result Values(const char16_t* name, std::vector<ValueRecord>& records) const {
    records.clear();
    std::int32_t count = 0;
    const Olympus::Result counted = Olympus::GetPropertyValue(m_accessor, m_property, name, nullptr, 0, &count);
    // Records stay empty here, whether the call failed or there are no values.
    if (counted != Olympus::k_ok || count <= 0) return counted;
    if (count > k_olympusMaxValues) {
      Print(1, "An Olympus property tells %d values; the first %d are read", count, k_olympusMaxValues);
      count = k_olympusMaxValues;
    }
    records.resize(static_cast<std::size_t>(count));
    // The second call reports how many records it really wrote. With room for 10, an answer of 7
    // keeps 7, 12 keeps 10 and -1 keeps none.
    std::int32_t filled = 0;
    if (Olympus::GetPropertyValue(m_accessor, m_property, name, records.data(), count, &filled) != Olympus::k_ok) {
      // The result is still that of the counting call, which is k_ok here. Callers therefore also
      // have to test for empty records before they use the first one.
      records.clear();
      return counted;
    }
    // A library that answers more than the buffer holds is taken at the
    // buffer's length.
    records.resize(static_cast<std::size_t>(filled < 0 ? 0 : (filled < count ? filled : count)));
    return counted;
  }

 private:
  Handle m_accessor;
  Handle m_property = nullptr;
};

// The bytes are copied out because a record's byte array need not be aligned for the type read
// from it.
std::int32_t Int32At(const ValueRecord& record, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, record.bytes + offset, sizeof(value));
  return value;
}

std::int64_t Int64At(const ValueRecord& record) {
  std::int64_t value;
  std::memcpy(&value, record.bytes + 8, sizeof(value));
  return value;
}

// The text a record points to, copied with the bound the library's texts
// were always meant to keep.
std::u16string TextAt(const ValueRecord& record) {
  // The record holds only a pointer to the text. All callers copy the text while its property is
  // still open, so nothing here depends on how long the library keeps it.
  const char16_t* text = nullptr;
  std::memcpy(&text, record.bytes + 8, sizeof(text));
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < k_olympusTextUnits - 1 && text[length] != u'\0') ++length;
  std::u16string copy(text, length);
  // A text of exactly k_olympusTextUnits - 1 characters has its terminator at this index and is
  // kept whole without a message. No unit past this one is ever read.
  if (length == k_olympusTextUnits - 1 && text[length] != u'\0') {
    Print(1, "An Olympus text longer than %zu characters is cut: \"%s...\"", k_olympusTextUnits - 1,
          OlympusNarrowText(copy).c_str());
  }
  return copy;
}

std::vector<std::u16string> Texts(const Property& property, const char16_t* name) {
  std::vector<ValueRecord> records;
  // The result can be ignored: a failed read leaves no records and so gives an empty list.
  property.Values(name, records);
  std::vector<std::u16string> texts;
  texts.reserve(records.size());
  for (const ValueRecord& record : records) texts.push_back(TextAt(record));
  return texts;
}

// With nonEmpty false it is enough that the axis is listed; with true its maxSize must also differ
// from 0.
bool Has(const OlympusAxes& axes, const char16_t* name, bool nonEmpty) {
  const auto found = axes.find(name);
  return found != axes.end() && (!nonEmpty || found->second.maxSize != 0);
}

}  // namespace

std::string OlympusNarrowText(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  // Only the low byte is kept. Latin-1 characters survive, so U+00B5 becomes byte B5, while U+0416
  // becomes the unrelated byte 16.
  for (char16_t unit : text) narrow.push_back(static_cast<char>(unit & 0xFF));
  return narrow;
}

OlympusImageSize ReadOlympusImageSize(Handle accessor, Handle area) {
  OlympusImageSize size;
  Property property(accessor, area, u"ImageSize");
  if (!property.Opened()) return size;
  std::vector<ValueRecord> records;
  property.Values(u"size", records);
  if (records.empty()) return size;
  // One record carries both numbers, the width in bytes 8 to 11 and the height in bytes 12 to 15.
  size.width = Int32At(records[0], 8);
  size.height = Int32At(records[0], 12);
  return size;
}

OlympusAxes ReadOlympusAxes(Handle accessor, Handle area) {
  OlympusAxes axes;
  std::vector<std::u16string> names;
  {
    Property property(accessor, area, u"Axes");
    if (!property.Opened()) return axes;
    names = Texts(property, u"axisName");
  }
  for (const std::u16string& name : names) {
    Property info(accessor, area, u"AxisInfo", u"axisName", &name);
    // An axis without information is left out of the map, so MakeOlympusAxisPositions treats it as
    // one the area does not have.
    if (!info.Opened()) continue;
    OlympusAxis axis;
    axis.name = name;
    std::vector<ValueRecord> records;
    // Each value is read on its own, so one that fails keeps the default of OlympusAxis and does
    // not disturb the others.
    if (info.Values(u"start", records) == Olympus::k_ok && !records.empty()) axis.start = Int64At(records[0]);
    if (info.Values(u"end", records) == Olympus::k_ok && !records.empty()) axis.end = Int64At(records[0]);
    if (info.Values(u"step", records) == Olympus::k_ok && !records.empty()) axis.step = Int64At(records[0]);
    if (info.Values(u"maxSize", records) == Olympus::k_ok && !records.empty()) axis.maxSize = Int32At(records[0], 8);
    axes[name] = axis;
  }
  return axes;
}

OlympusChannels ReadOlympusChannels(Handle accessor, Handle area) {
  OlympusChannels channels;
  {
    Property property(accessor, area, u"EnabledChannelIdList");
    if (!property.Opened()) return channels;
    channels.enabledIds = Texts(property, u"id");
  }
  for (const std::u16string& enabled : channels.enabledIds) {
    std::vector<std::u16string> ids;
    {
      Property list(accessor, area, u"ImageChannelIdList", u"channelId", &enabled);
      if (list.Opened()) {
        std::vector<ValueRecord> records;
        // The library answers 1 where the enabled channel is its own only
        // image channel.
        if (list.Values(u"id", records) == 1) {
          ids.push_back(enabled);
        } else {
          for (const ValueRecord& record : records) ids.push_back(TextAt(record));
        }
      }
    }
    for (const std::u16string& id : ids) {
      Property info(accessor, area, u"ChannelInfo", u"channelId", &id);
      if (!info.Opened()) continue;
      std::vector<ValueRecord> records;
      if (info.Values(u"name", records) == Olympus::k_ok && !records.empty()) {
        channels.names.push_back(TextAt(records[0]));
      }
      if (info.Values(u"depth", records) == Olympus::k_ok && !records.empty()) {
        channels.depths.push_back(Int32At(records[0], 8));
      }
    }
    // Added even when empty, so that entry i belongs to enabledIds[i]. Names and depths instead
    // run on across all enabled channels: one with two image channels and one with a single
    // channel give up to three names but two entries here.
    channels.imageChannelIds.push_back(std::move(ids));
  }
  return channels;
}

OlympusRoiTypes ReadOlympusRoiTypes(Handle accessor, Handle area) {
  OlympusRoiTypes types;
  std::vector<std::u16string> ids;
  {
    Property property(accessor, area, u"ImagingROIList");
    if (!property.Opened()) return types;
    ids = Texts(property, u"id");
  }
  for (const std::u16string& id : ids) {
    Property info(accessor, area, u"ImagingROIInfo", u"roiId", &id);
    if (!info.Opened()) continue;
    std::vector<std::u16string> type = Texts(info, u"type");
    // Only the first type of a region is kept; a region without one adds nothing to the list.
    if (!type.empty()) types.push_back(type.front());
  }
  return types;
}

// The region type decides first, with points before mappings and mappings before lines; only the
// remaining areas go by which axes are in use. Entries are written in the order wavelength, plane,
// time, and at most three are needed.
void MakeOlympusAxisPositions(int k, int z, int t, const OlympusRoiTypes& rois, const OlympusAxes& axes,
                              OlympusAxisPositions& positions) {
  // One matching region among all those listed is enough. The comparison is by content, since one
  // side is a string object.
  auto any = [&rois](std::initializer_list<const char16_t*> kinds) {
    for (const std::u16string& roi : rois) {
      for (const char16_t* kind : kinds) {
        if (roi == kind) return true;
      }
    }
    return false;
  };
  auto set = [&positions](std::initializer_list<Olympus::AxisPosition> entries) {
    positions.count = 0;
    for (const Olympus::AxisPosition& entry : entries) positions.entries[positions.count++] = entry;
  };
  const Olympus::AxisPosition time{Olympus::AxisTime, t};
  const Olympus::AxisPosition plane{Olympus::AxisZ, z};
  const Olympus::AxisPosition wavelength{Olympus::AxisWavelength, k};

  if (any({u"PointROI", u"MultiPointROI"})) {
    set({time});
    return;
  }
  // These tell whether an axis is listed at all, even with a maxSize of 0. Mapping and line
  // regions go by them, the general case at the end by the stricter used flags.
  const bool hasL = Has(axes, u"LAMBDA", false);
  const bool hasZ = Has(axes, u"ZSTACK", false);
  const bool hasT = Has(axes, u"TIMELAPSE", false);
  if (any({u"MappingROI"})) {
    if (hasZ) {
      set({plane, time});
    } else {
      set({time});
    }
    return;
  }
  if (any({u"LineROI", u"FreeLineROI"})) {
    // Positions are left as the caller passed them, both here and when a line region has neither a
    // ZSTACK nor a TIMELAPSE axis. The caller must therefore hand in a meaningful initial state.
    if (hasL) return;
    if (hasZ) {
      if (hasT) {
        set({plane, time});
      } else {
        set({plane});
      }
    } else if (hasT) {
      set({time});
    }
    return;
  }
  const bool usedL = Has(axes, u"LAMBDA", true);
  const bool usedZ = Has(axes, u"ZSTACK", true);
  const bool usedT = Has(axes, u"TIMELAPSE", true);
  // With k = 2, z = 5 and only LAMBDA and ZSTACK in use, the entries are wavelength 2 and plane 5,
  // and count is 2.
  if (usedL) {
    positions.count = 0;
    positions.entries[positions.count++] = wavelength;
    if (usedZ) positions.entries[positions.count++] = plane;
    if (usedT) positions.entries[positions.count++] = time;
  } else if (usedZ) {
    if (usedT) {
      set({plane, time});
    } else {
      set({plane});
    }
  } else {
    set({time});
  }
}
