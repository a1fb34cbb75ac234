/*
 * Wraps the readers of the given providers in an adapter and returns a new provider over it. No
 * block is read here: the work is done in the adapter's ReadBlock whenever a block is asked for.
 * Since the result is a DataProvider again, calls can be chained, and the innermost one acts on
 * the samples first.
 */
#include "foundation/voxels/readers/adapters/readeradapters.h"

#include <memory>

#include "foundation/voxels/readers/adapters/channelcombiner.h"
#include "foundation/voxels/readers/adapters/channelextracter.h"
#include "foundation/voxels/readers/adapters/colorinverse.h"
#include "foundation/voxels/readers/adapters/lineartransform.h"
#include "foundation/voxels/readers/adapters/sampletypeconverters.h"

// The argument order is the channel order of the result.
DataProvider Combine2(DataProvider first, DataProvider second) {
  return DataProvider(std::make_shared<ChannelCombiner2>(first.GetReader(), second.GetReader()));
}

DataProvider Combine3(DataProvider first, DataProvider second, DataProvider third) {
  return DataProvider(std::make_shared<ChannelCombiner3>(first.GetReader(), second.GetReader(), third.GetReader()));
}

DataProvider Combine4(DataProvider first, DataProvider second, DataProvider third, DataProvider fourth) {
  return DataProvider(std::make_shared<ChannelCombiner4>(first.GetReader(), second.GetReader(), third.GetReader(),
                                                         fourth.GetReader()));
}

DataProvider ExtractChannel(DataProvider provider, int channel) {
  return DataProvider(std::make_shared<ChannelExtracter>(provider.GetReader(), channel));
}

DataProvider Invert(DataProvider provider) {
  return DataProvider(std::make_shared<ColorInverse>(provider.GetReader()));
}

DataProvider ConvertTo8Bit(DataProvider provider) {
  return DataProvider(std::make_shared<ConvertorTo8Bit>(provider.GetReader()));
}

DataProvider ConvertTo16Bit(DataProvider provider) {
  return DataProvider(std::make_shared<ConverterTo16Bit>(provider.GetReader()));
}

DataProvider ConvertToFloat(DataProvider provider) {
  return DataProvider(std::make_shared<ConverterToFloat>(provider.GetReader()));
}

// The arithmetic ends in the source's sample type: with factor 0.5 an integer 3 becomes 1, while
// ApplyTransform(ConvertToFloat(p), 0.5f, 0.0f) keeps fractions.
DataProvider ApplyTransform(DataProvider provider, float factor, float offset) {
  return DataProvider(std::make_shared<LinearTransform>(provider.GetReader(), factor, offset));
}
