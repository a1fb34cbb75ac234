#pragma once
// Walks the metadata records whose keys begin with a prefix, in byte order.
// It does not keep the database open: it must not outlive it.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace leveldb {
class Iterator;
}

namespace ProjectIO {

class DBAccessor;

class VOXMIRA_API DBIterator {
 public:
  // Positioned on the first key not less than the prefix. On a closed
  // database the iterator is never valid.
  DBIterator(const DBAccessor& accessor, const std::string& prefix);

  bool IsValid() const;
  void Next();
  std::string GetKey() const;
  bool IsValueEmpty() const;
  // A read-only view of the current value's bytes, without a copy: valid
  // until the iterator moves.
  VF::FileHandle GetValueStream() const;

 private:
  std::shared_ptr<leveldb::Iterator> m_iterator;
  // A copy, so the walk does not depend on the caller's text.
  std::string m_prefix;
};

}  // namespace ProjectIO
