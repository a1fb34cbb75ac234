#pragma once
// Insertion into the pools' linked lists with the length check that every
// queuing call promises: a full list throws and stays unchanged.
#include <list>
#include <stdexcept>
#include <utility>

namespace TaskLists {

template <typename T>
void CheckRoom(const std::list<T>& list) {
  if (list.size() >= list.max_size()) throw std::length_error("list<T> too long");
}

template <typename T>
void PushBack(std::list<T>& list, T item) {
  CheckRoom(list);
  list.push_back(std::move(item));
}

template <typename T>
void PushFront(std::list<T>& list, T item) {
  CheckRoom(list);
  list.push_front(std::move(item));
}

}  // namespace TaskLists
