/*
 * Lists the records under a prefix by relying on the database's sorted keys: the constructor
 * seeks, then callers alternate IsValid and Next, reading key and value in between.
 */
#include "projectfileio/dbiterator.h"

#include <leveldb/db.h>
#include <leveldb/iterator.h>

#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbaccessorstate.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace ProjectIO {

DBIterator::DBIterator(const DBAccessor& accessor, const std::string& prefix) : m_prefix(prefix) {
  leveldb::DB* database = accessor.m_state->database.get();
  if (database == nullptr) return;
  m_iterator.reset(database->NewIterator(leveldb::ReadOptions()));
  m_iterator->Seek(m_prefix);
}

bool DBIterator::IsValid() const {
  // Keys that share a prefix stand together, so the first key without it ends the walk: one over
  // "a::" stops at "b::x".
  return m_iterator != nullptr && m_iterator->Valid() && m_iterator->key().starts_with(m_prefix);
}

void DBIterator::Next() {
  if (m_iterator != nullptr && m_iterator->Valid()) m_iterator->Next();
}

std::string DBIterator::GetKey() const {
  return IsValid() ? m_iterator->key().ToString() : std::string();
}

bool DBIterator::IsValueEmpty() const {
  return !IsValid() || m_iterator->value().empty();
}

VF::FileHandle DBIterator::GetValueStream() const {
  const leveldb::Slice value = IsValid() ? m_iterator->value() : leveldb::Slice();
  return VF::FileHandle(new VF::MemoryFileNoCopy(value.data(), value.size()), VF::Path());
}

}  // namespace ProjectIO
