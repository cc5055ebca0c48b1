// The library's containers: every list and table of the program is one of these.
//
//   Vector<T>       heap-allocated elements reached through an array of pointers
//                   with free room at both ends (cheap insertion at the front);
//   Array<T>        contiguous values;
//   List<B>         a singly linked chain of nodes, here always Bucket<V, K>;
//   HashTable<V, K> a Vector of chains plus one list of all buckets in
//                   insertion order (value type first, key type second).
//
// Vector, Array and List share the virtual interface Sequence<T>, so generic
// code can walk any of them. A checked index outside 0 ... count - 1 is a
// programming error and ends the program through fatal():
//   Vector<int> v; v.at(0);   // "Vector<int>[0]\r\nmax_index = -1", exit code 1
// get(i) is the unchecked form and returns nullptr instead.
//
// Containers own their elements; copying a container copies every element.
// None of them locks: each belongs to one thread at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <string_view>
#include <utility>

#include "core/fatal.h"
#include "core/string.h"

namespace cavalon {

// The type's name as the compiler spells it in a template's signature
// ("cavalon::Array<int>", "int"), read at compile time: the run-time
// demangler would add some 50 KB to the stub for one error message.
template <typename T> constexpr std::string_view compiler_type_name() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::string_view start = "T = ";
  const size_t begin = signature.find(start) + start.size();
  size_t end = signature.find_first_of(";]", begin);
  return signature.substr(begin, end - begin);
}

// "class FileInfoW", "int", "class Array<int>": the type as checked-access
// messages name it (namespace cavalon left out).
String type_display_name(std::string_view compiler_name, bool is_class);
// Ends the program with "Vector<%s>[%d]\r\nmax_index = %d" (count - 1).
[[noreturn]] void index_out_of_range(std::string_view compiler_name, bool is_class, int32_t index, int32_t count);

template <typename T> [[noreturn]] void index_out_of_range_of(int32_t index, int32_t count) {
  index_out_of_range(compiler_type_name<T>(), std::is_class_v<T> || std::is_union_v<T>, index, count);
}

// Iteration state for first()/next(). Index-based sequences use `index`;
// chains and tables hold nodes, and because `following` is taken before the
// caller sees `current`, the current entry may be removed during the walk.
struct Cursor {
  int32_t index = -1;
  void* current = nullptr;
  void* following = nullptr;
  void* previous = nullptr;
};

template <typename T>
class Sequence {
 public:
  // Negative, zero or positive, as for qsort.
  using Compare = int (*)(const T& a, const T& b);

  virtual ~Sequence() = default;

  virtual int32_t count() const = 0;
  virtual void clear() = 0;
  virtual T& at(int32_t i) = 0;
  virtual const T& at(int32_t i) const = 0;
  virtual T* get(int32_t i) = 0;
  virtual const T* get(int32_t i) const = 0;
  // Insertion indexes are clamped to 0 ... count. Returns the stored element.
  virtual T& insert(int32_t i, const T& element) = 0;
  virtual T& insert(int32_t i, T&& element) = 0;
  virtual T& insert_new(int32_t i) = 0;
  T& append(const T& element) { return insert(count(), element); }
  T& append(T&& element) { return insert(count(), std::move(element)); }
  // first and last are inclusive and clamped to the valid range.
  virtual void remove_range(int32_t first, int32_t last) = 0;
  void remove(int32_t i) { remove_range(i, i); }
  // Removes element i and hands it over (checked).
  virtual T take(int32_t i) = 0;
  virtual void reserve(int32_t n) = 0;
  virtual T* first(Cursor& cursor) = 0;
  virtual T* next(Cursor& cursor) = 0;
  void sort(Compare compare) { sort_range(0, count() - 1, compare); }
  virtual void sort_range(int32_t first, int32_t last, Compare compare) = 0;
  virtual void swap(int32_t a, int32_t b) = 0;
  // Element `from` ends up at `to`; the ones between shift by one (checked).
  virtual void move(int32_t from, int32_t to) = 0;
  // Every element moves n places towards the end, the last ones wrapping to
  // the front; a negative n rotates towards the front.
  virtual void rotate(int32_t n) = 0;

  bool empty() const { return count() == 0; }
};

namespace detail {

// qsort has no context argument; the caller's comparison travels in a
// per-thread slot that is saved and restored, so a nested sort still works.
template <typename T> struct SortSlot {
  static inline thread_local typename Sequence<T>::Compare compare = nullptr;
};
template <typename T> int compare_through_pointers(const void* a, const void* b) {
  return SortSlot<T>::compare(**static_cast<T* const*>(a), **static_cast<T* const*>(b));
}
template <typename T> void sort_pointers(T** items, int32_t n, typename Sequence<T>::Compare compare) {
  if (n < 2 || !compare) return;
  const auto saved = SortSlot<T>::compare;
  SortSlot<T>::compare = compare;
  std::qsort(items, size_t(n), sizeof(T*), compare_through_pointers<T>);
  SortSlot<T>::compare = saved;
}

inline void* allocate_or_die(int64_t bytes) {
  if (bytes <= 0) return nullptr;
  if (bytes > int64_t(SIZE_MAX)) raise_out_of_memory(SIZE_MAX);
  void* memory = std::malloc(size_t(bytes));
  while (!memory) {
    if (!handle_out_of_memory(size_t(bytes))) raise_out_of_memory(size_t(bytes));
    memory = std::malloc(size_t(bytes));
  }
  return memory;
}

// Rotates items[0 .. n) by `shift` places towards the end.
template <typename P> void rotate_slots(P* items, int32_t n, int32_t shift) {
  if (n < 2) return;
  shift %= n;
  if (shift < 0) shift += n;
  if (shift == 0) return;
  auto reverse = [](P* a, P* b) {
    while (a < b) std::swap(*a++, *--b);
  };
  reverse(items, items + n);
  reverse(items, items + shift);
  reverse(items + shift, items + n);
}

}  // namespace detail

// ------------------------------------------------------------------ Vector

template <typename T>
class Vector : public Sequence<T> {
 public:
  using typename Sequence<T>::Compare;
  using Sequence<T>::remove;

  Vector() noexcept = default;
  explicit Vector(int32_t reserved) { reserve(reserved); }
  Vector(const Vector& other) {
    reserve(other.count_);
    for (int32_t i = 0; i < other.count_; ++i) this->append(other.at(i));
  }
  Vector(Vector&& other) noexcept
      : count_(std::exchange(other.count_, 0)),
        start_(std::exchange(other.start_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        slots_(std::exchange(other.slots_, nullptr)) {}
  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      clear();
      count_ = std::exchange(other.count_, 0);
      start_ = std::exchange(other.start_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      slots_ = std::exchange(other.slots_, nullptr);
    }
    return *this;
  }
  ~Vector() override { clear(); }

  int32_t count() const override { return count_; }
  int32_t capacity() const { return capacity_; }
  // Free slots before the first element.
  int32_t front_room() const { return start_; }

  void clear() override {
    for (int32_t i = 0; i < count_; ++i) delete slots_[start_ + i];
    std::free(slots_);
    slots_ = nullptr;
    count_ = start_ = capacity_ = 0;
  }

  T& at(int32_t i) override {
    if (i < 0 || i >= count_) index_out_of_range_of<T>(i, count_);
    return *slots_[start_ + i];
  }
  const T& at(int32_t i) const override {
    if (i < 0 || i >= count_) index_out_of_range_of<T>(i, count_);
    return *slots_[start_ + i];
  }
  T* get(int32_t i) override { return (i >= 0 && i < count_) ? slots_[start_ + i] : nullptr; }
  const T* get(int32_t i) const override { return (i >= 0 && i < count_) ? slots_[start_ + i] : nullptr; }
  T& operator[](int32_t i) { return at(i); }
  const T& operator[](int32_t i) const { return at(i); }

  T& insert(int32_t i, const T& element) override { return place(i, new T(element)); }
  T& insert(int32_t i, T&& element) override { return place(i, new T(std::move(element))); }
  T& insert_new(int32_t i) override { return place(i, new T()); }
  // Takes ownership of an element allocated with new.
  T& insert_owned(int32_t i, T* element) { return place(i, element); }

  void remove_range(int32_t first, int32_t last) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    if (first > last) return;
    const int32_t n = last - first + 1;
    if (n == count_) {
      clear();
      return;
    }
    for (int32_t i = first; i <= last; ++i) delete slots_[start_ + i];
    close_gap(first, n);
  }

  T take(int32_t i) override {
    T* element = release(i);
    T value(std::move(*element));
    delete element;
    return value;
  }
  // Removes element i without destroying it; the caller owns it (checked).
  T* release(int32_t i) {
    T* element = &at(i);
    if (count_ == 1) {
      std::free(slots_);
      slots_ = nullptr;
      count_ = start_ = capacity_ = 0;
    } else {
      close_gap(i, 1);
    }
    return element;
  }

  // Grows to n + n / 2 slots when n do not fit, or shrinks when n is above 500
  // and below a quarter of the slots; the first element then sits at n / 4.
  // n below the count is taken as the count: reserving never drops elements.
  void reserve(int32_t n) override {
    if (n < count_) n = count_;
    if (n <= 0) return;
    if (capacity_ < n || (n > 500 && n < capacity_ / 4)) {
      reallocate(int64_t(n) + n / 2, n / 4);
    } else if (capacity_ < n + start_) {
      shift_all((capacity_ - n) / 2);
    }
  }

  T* first(Cursor& cursor) override {
    cursor.index = 0;
    return get(0);
  }
  T* next(Cursor& cursor) override { return get(++cursor.index); }

  void sort_range(int32_t first, int32_t last, Compare compare) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    if (first < last) detail::sort_pointers<T>(slots_ + start_ + first, last - first + 1, compare);
  }
  void swap(int32_t a, int32_t b) override {
    (void)at(a);
    (void)at(b);
    std::swap(slots_[start_ + a], slots_[start_ + b]);
  }
  void move(int32_t from, int32_t to) override {
    (void)at(from);
    (void)at(to);
    if (from < to)
      detail::rotate_slots(slots_ + start_ + from, to - from + 1, -1);
    else if (to < from)
      detail::rotate_slots(slots_ + start_ + to, from - to + 1, 1);
  }
  void rotate(int32_t n) override { detail::rotate_slots(slots_ + start_, count_, n); }

  // Pointer slots moved or copied since construction: lets tests show that an
  // insertion shifts only the nearer side.
  int64_t moved_slots_for_testing() const { return moved_slots_; }

 private:
  T& place(int32_t i, T* element) {
    if (i < 0) i = 0;
    if (i > count_) i = count_;
    if (count_ == capacity_) reserve(count_ + 1);
    const int32_t before = i;
    const int32_t after = count_ - i;
    const bool room_front = start_ > 0;
    const bool room_back = start_ + count_ < capacity_;
    bool towards_front = room_front && (!room_back || before <= after);
    // The nearer side has no room: shifting the far side would move more than
    // half the elements, again and again. Re-centre or grow instead, so that
    // a run of insertions at one end costs a constant per element.
    if (towards_front ? before > after : after > before) {
      make_room_both_ends();
      towards_front = before <= after;
    }
    if (towards_front) {
      move_slots(start_ - 1, start_, before);
      --start_;
    } else {
      move_slots(start_ + i + 1, start_ + i, after);
    }
    slots_[start_ + i] = element;
    ++count_;
    return *element;
  }

  // Leaves at least one free slot at each end.
  void make_room_both_ends() {
    const int32_t free_slots = capacity_ - count_;
    if (free_slots >= 2 && int64_t(free_slots) * 4 >= count_) {
      shift_all(free_slots / 2);
      return;
    }
    const int64_t n = int64_t(count_) + 1;
    int64_t capacity = n + n / 2;
    if (capacity < count_ + 2) capacity = count_ + 2;
    reallocate(capacity, int32_t((capacity - count_) / 2));
  }

  // Closes the hole left by n removed elements at `first` by moving the smaller side.
  void close_gap(int32_t first, int32_t n) {
    const int32_t after = count_ - n - first;
    if (first < after) {
      move_slots(start_ + n, start_, first);
      start_ += n;
    } else {
      move_slots(start_ + first, start_ + first + n, after);
    }
    count_ -= n;
    // Memory goes back only for large vectors that have become far too big.
    if (count_ > 500 && count_ < capacity_ / 4) reserve(count_);
  }

  void move_slots(int32_t to, int32_t from, int32_t n) {
    if (n <= 0 || to == from) return;
    std::memmove(slots_ + to, slots_ + from, sizeof(T*) * size_t(n));
    moved_slots_ += n;
  }
  void shift_all(int32_t new_start) {
    move_slots(new_start, start_, count_);
    start_ = new_start;
  }
  void reallocate(int64_t capacity, int32_t new_start) {
    if (capacity > 0x7FFFFFFF) raise_out_of_memory(SIZE_MAX);
    T** fresh = static_cast<T**>(detail::allocate_or_die(capacity * int64_t(sizeof(T*))));
    if (count_ > 0) std::memcpy(fresh + new_start, slots_ + start_, sizeof(T*) * size_t(count_));
    moved_slots_ += count_;
    std::free(slots_);
    slots_ = fresh;
    capacity_ = int32_t(capacity);
    start_ = new_start;
  }

  int32_t count_ = 0;
  int32_t start_ = 0;
  int32_t capacity_ = 0;
  T** slots_ = nullptr;
  int64_t moved_slots_ = 0;
};

// ------------------------------------------------------------------- Array

template <typename T>
class Array : public Sequence<T> {
 public:
  using typename Sequence<T>::Compare;
  using Sequence<T>::remove;

  Array() noexcept = default;
  explicit Array(int32_t reserved) { reserve(reserved); }
  Array(const Array& other) {
    reserve(other.count_);
    for (int32_t i = 0; i < other.count_; ++i) new (data_ + i) T(other.data_[i]);
    count_ = other.count_;
  }
  Array(Array&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Array& operator=(const Array& other) {
    if (this != &other) {
      Array copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      release_storage();
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~Array() override { release_storage(); }

  int32_t count() const override { return count_; }
  int32_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  void clear() override {
    for (int32_t i = 0; i < count_; ++i) data_[i].~T();
    count_ = 0;
  }

  T& at(int32_t i) override {
    if (i < 0 || i >= count_) index_out_of_range_of<Array<T>>(i, count_);
    return data_[i];
  }
  const T& at(int32_t i) const override {
    if (i < 0 || i >= count_) index_out_of_range_of<Array<T>>(i, count_);
    return data_[i];
  }
  T* get(int32_t i) override { return (i >= 0 && i < count_) ? data_ + i : nullptr; }
  const T* get(int32_t i) const override { return (i >= 0 && i < count_) ? data_ + i : nullptr; }
  T& operator[](int32_t i) { return at(i); }
  const T& operator[](int32_t i) const { return at(i); }

  // The element is copied first: it may live in this array.
  T& insert(int32_t i, const T& element) override { return place(i, T(element)); }
  T& insert(int32_t i, T&& element) override { return place(i, std::move(element)); }
  T& insert_new(int32_t i) override { return place(i, T()); }

  void remove_range(int32_t first, int32_t last) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    if (first > last) return;
    const int32_t n = last - first + 1;
    for (int32_t k = first; k + n < count_; ++k) data_[k] = std::move(data_[k + n]);
    for (int32_t k = count_ - n; k < count_; ++k) data_[k].~T();
    count_ -= n;
  }

  T take(int32_t i) override {
    T value(std::move(at(i)));
    remove(i);
    return value;
  }

  void reserve(int32_t n) override {
    if (n > capacity_) reallocate(n);
  }

  T* first(Cursor& cursor) override {
    cursor.index = 0;
    return get(0);
  }
  T* next(Cursor& cursor) override { return get(++cursor.index); }

  // Sorts pointers, then moves the values once into their new places.
  void sort_range(int32_t first, int32_t last, Compare compare) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    const int32_t n = last - first + 1;
    if (n < 2 || !compare) return;
    T** order = static_cast<T**>(detail::allocate_or_die(int64_t(n) * int64_t(sizeof(T*))));
    for (int32_t k = 0; k < n; ++k) order[k] = data_ + first + k;
    detail::sort_pointers<T>(order, n, compare);
    T* sorted = static_cast<T*>(detail::allocate_or_die(int64_t(n) * int64_t(sizeof(T))));
    for (int32_t k = 0; k < n; ++k) new (sorted + k) T(std::move(*order[k]));
    for (int32_t k = 0; k < n; ++k) {
      data_[first + k] = std::move(sorted[k]);
      sorted[k].~T();
    }
    std::free(sorted);
    std::free(order);
  }
  void swap(int32_t a, int32_t b) override {
    (void)at(a);
    (void)at(b);
    std::swap(data_[a], data_[b]);
  }
  void move(int32_t from, int32_t to) override {
    (void)at(from);
    (void)at(to);
    if (from < to)
      detail::rotate_slots(data_ + from, to - from + 1, -1);
    else if (to < from)
      detail::rotate_slots(data_ + to, from - to + 1, 1);
  }
  void rotate(int32_t n) override { detail::rotate_slots(data_, count_, n); }

 private:
  T& place(int32_t i, T&& element) {
    if (i < 0) i = 0;
    if (i > count_) i = count_;
    if (count_ == capacity_) reallocate(int64_t(count_) + count_ / 2 + 4);
    if (i == count_) {
      new (data_ + count_) T(std::move(element));
    } else {
      new (data_ + count_) T(std::move(data_[count_ - 1]));
      for (int32_t k = count_ - 1; k > i; --k) data_[k] = std::move(data_[k - 1]);
      data_[i] = std::move(element);
    }
    ++count_;
    return data_[i];
  }
  void reallocate(int64_t capacity) {
    if (capacity > 0x7FFFFFFF) raise_out_of_memory(SIZE_MAX);
    T* fresh = static_cast<T*>(detail::allocate_or_die(capacity * int64_t(sizeof(T))));
    for (int32_t k = 0; k < count_; ++k) {
      new (fresh + k) T(std::move(data_[k]));
      data_[k].~T();
    }
    std::free(data_);
    data_ = fresh;
    capacity_ = int32_t(capacity);
  }
  void release_storage() {
    clear();
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// ------------------------------------------------------- Bucket and List

template <typename B> class List;

// One key/value entry. Copying a bucket copies key and value, never links.
template <typename V, typename K>
struct Bucket {
  K key{};
  V value{};
  Bucket* next = nullptr;              // the next node of its chain
  List<Bucket>* chain = nullptr;       // the chain it is in
  Bucket* newer = nullptr;             // insertion order, towards the newest
  Bucket* older = nullptr;             // insertion order, towards the oldest

  Bucket() = default;
  Bucket(const K& k, const V& v) : key(k), value(v) {}
  Bucket(const Bucket& other) : key(other.key), value(other.value) {}
  Bucket& operator=(const Bucket& other) {
    key = other.key;
    value = other.value;
    return *this;
  }
};

// A singly linked chain of nodes (first, last, count). B needs the members
// `next` and `chain` (Bucket has them).
template <typename B>
class List : public Sequence<B> {
 public:
  using typename Sequence<B>::Compare;
  using Sequence<B>::remove;

  List() noexcept = default;
  List(const List& other) {
    for (const B* node = other.first_; node; node = node->next) link_at(count_, new B(*node));
  }
  List(List&& other) noexcept { take_nodes(other); }
  List& operator=(const List& other) {
    if (this != &other) {
      List copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      clear();
      take_nodes(other);
    }
    return *this;
  }
  ~List() override { clear(); }

  int32_t count() const override { return count_; }
  B* head() const { return first_; }
  B* tail() const { return last_; }

  void clear() override {
    for (B* node = first_; node;) {
      B* following = node->next;
      delete node;
      node = following;
    }
    forget_all();
  }

  B& at(int32_t i) override {
    B* node = get(i);
    if (!node) index_out_of_range_of<B>(i, count_);
    return *node;
  }
  const B& at(int32_t i) const override {
    const B* node = get(i);
    if (!node) index_out_of_range_of<B>(i, count_);
    return *node;
  }
  B* get(int32_t i) override { return const_cast<B*>(static_cast<const List*>(this)->get(i)); }
  const B* get(int32_t i) const override {
    if (i < 0 || i >= count_) return nullptr;
    if (i == count_ - 1) return last_;
    const B* node = first_;
    while (i-- > 0) node = node->next;
    return node;
  }

  B& insert(int32_t i, const B& element) override { return link_at(i, new B(element)); }
  B& insert(int32_t i, B&& element) override { return link_at(i, new B(std::move(element))); }
  B& insert_new(int32_t i) override { return link_at(i, new B()); }

  void remove_range(int32_t first, int32_t last) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    for (int32_t n = last - first + 1; n > 0; --n) delete unlink_at(first);
  }
  B take(int32_t i) override {
    (void)at(i);
    B* node = unlink_at(i);
    B value(std::move(*node));
    delete node;
    return value;
  }
  void reserve(int32_t) override {}

  B* first(Cursor& cursor) override {
    cursor.previous = nullptr;
    cursor.current = first_;
    cursor.following = first_ ? first_->next : nullptr;
    return first_;
  }
  B* next(Cursor& cursor) override {
    cursor.previous = cursor.current;
    B* node = static_cast<B*>(cursor.following);
    cursor.current = node;
    cursor.following = node ? node->next : nullptr;
    return node;
  }

  void sort_range(int32_t first, int32_t last, Compare compare) override {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    const int32_t n = last - first + 1;
    if (n < 2 || !compare) return;
    B** nodes = collect();
    detail::sort_pointers<B>(nodes + first, n, compare);
    relink(nodes);
  }
  void swap(int32_t a, int32_t b) override {
    (void)at(a);
    (void)at(b);
    B** nodes = collect();
    std::swap(nodes[a], nodes[b]);
    relink(nodes);
  }
  void move(int32_t from, int32_t to) override {
    (void)at(from);
    (void)at(to);
    B* node = unlink_at(from);
    link_at(to, node);
  }
  void rotate(int32_t n) override {
    if (count_ < 2) return;
    B** nodes = collect();
    detail::rotate_slots(nodes, count_, n);
    relink(nodes);
  }

  // --- node moves without allocation, for the hash table ---
  void adopt_back(B* node) { link_at(count_, node); }
  // Unlinks `node` (which must be in this chain) without destroying it.
  void detach(B* node) {
    B* previous = nullptr;
    for (B* walk = first_; walk; previous = walk, walk = walk->next) {
      if (walk != node) continue;
      (previous ? previous->next : first_) = node->next;
      if (last_ == node) last_ = previous;
      node->next = nullptr;
      node->chain = nullptr;
      --count_;
      return;
    }
    internal_error("core", __LINE__);
  }
  // Drops every node without destroying it (their owner has taken them).
  void forget_all() {
    first_ = last_ = nullptr;
    count_ = 0;
  }

 private:
  B& link_at(int32_t i, B* node) {
    if (i < 0) i = 0;
    if (i > count_) i = count_;
    node->chain = this;
    if (i == 0) {
      node->next = first_;
      first_ = node;
      if (!last_) last_ = node;
    } else {
      B* previous = get(i - 1);
      node->next = previous->next;
      previous->next = node;
      if (previous == last_) last_ = node;
    }
    ++count_;
    return *node;
  }
  B* unlink_at(int32_t i) {
    B* previous = i > 0 ? get(i - 1) : nullptr;
    B* node = previous ? previous->next : first_;
    (previous ? previous->next : first_) = node->next;
    if (last_ == node) last_ = previous;
    node->next = nullptr;
    node->chain = nullptr;
    --count_;
    return node;
  }
  B** collect() {
    B** nodes = static_cast<B**>(detail::allocate_or_die(int64_t(count_) * int64_t(sizeof(B*))));
    int32_t k = 0;
    for (B* node = first_; node; node = node->next) nodes[k++] = node;
    return nodes;
  }
  // Rebuilds the chain in the order of `nodes` and frees the array.
  void relink(B** nodes) {
    for (int32_t k = 0; k + 1 < count_; ++k) nodes[k]->next = nodes[k + 1];
    nodes[count_ - 1]->next = nullptr;
    first_ = nodes[0];
    last_ = nodes[count_ - 1];
    std::free(nodes);
  }
  void take_nodes(List& other) {
    first_ = std::exchange(other.first_, nullptr);
    last_ = std::exchange(other.last_, nullptr);
    count_ = std::exchange(other.count_, 0);
    for (B* node = first_; node; node = node->next) node->chain = this;
  }

  B* first_ = nullptr;
  B* last_ = nullptr;
  int32_t count_ = 0;
};

// --------------------------------------------------------------- HashTable

// Hash and equality of keys. String keys: the library's own hash (below) and
// byte-for-byte equality, so "ABC" and "abc" are different keys.
uint32_t string_key_hash(const String& key);

template <typename K, typename Enable = void> struct KeyTraits;
template <> struct KeyTraits<String> {
  static uint32_t hash(const String& key) { return string_key_hash(key); }
  static bool equal(const String& a, const String& b) { return a == b; }
};
template <typename K>
struct KeyTraits<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>>> {
  static uint32_t hash(K key) {
    uint64_t bits;
    if constexpr (std::is_pointer_v<K>)
      bits = uint64_t(reinterpret_cast<uintptr_t>(key));
    else
      bits = uint64_t(key);
    return uint32_t(bits) ^ uint32_t(bits >> 32);
  }
  static bool equal(K a, K b) { return a == b; }
};

// A table of V by K that never resizes by itself (rehash and rehash_if do)
// and iterates in insertion order, oldest first, also after rebuilds:
//   HashTable<String, String> t;      // 1 bucket slot
//   t.set("b", "2"); t.set("a", "1"); t.rehash(50);
//   first() -> "b", next() -> "a"
template <typename V, typename K>
class HashTable {
 public:
  using Entry = Bucket<V, K>;
  using Chain = List<Entry>;

  // Room for expected_entries: (n + 1) * 1.25 bucket slots, truncated.
  explicit HashTable(int32_t expected_entries = 0) {
    if (expected_entries < 0) expected_entries = 0;
    build_slots(chains_, int32_t((int64_t(expected_entries) + 1) * 5 / 4));
  }
  HashTable(const HashTable& other) {
    build_slots(chains_, other.slot_count() > 0 ? other.slot_count() : 1);
    for (const Entry* e = other.oldest_; e; e = e->newer) set(e->key, e->value);
  }
  HashTable(HashTable&& other) noexcept
      : count_(std::exchange(other.count_, 0)),
        chains_(std::move(other.chains_)),
        newest_(std::exchange(other.newest_, nullptr)),
        oldest_(std::exchange(other.oldest_, nullptr)) {}
  HashTable& operator=(const HashTable& other) {
    if (this != &other) {
      HashTable copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  HashTable& operator=(HashTable&& other) noexcept {
    if (this != &other) {
      clear();
      count_ = std::exchange(other.count_, 0);
      chains_ = std::move(other.chains_);
      newest_ = std::exchange(other.newest_, nullptr);
      oldest_ = std::exchange(other.oldest_, nullptr);
    }
    return *this;
  }
  ~HashTable() { clear(); }

  int32_t count() const { return count_; }
  int32_t slot_count() const { return chains_.count(); }

  // Insert or replace. True when a new entry was made; a replaced value keeps
  // the entry's place in the iteration order.
  bool set(const K& key, const V& value) {
    if (Entry* existing = find(key)) {
      existing->value = value;
      return false;
    }
    if (chains_.count() == 0) build_slots(chains_, 1);
    Entry* entry = new Entry(key, value);
    chains_.at(slot_of(key)).adopt_back(entry);
    entry->older = newest_;
    (newest_ ? newest_->newer : oldest_) = entry;
    newest_ = entry;
    ++count_;
    return true;
  }

  Entry* find(const K& key) const {
    if (chains_.count() == 0) return nullptr;
    for (Entry* e = chains_.at(slot_of(key)).head(); e; e = e->next)
      if (KeyTraits<K>::equal(e->key, key)) return e;
    return nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  V get(const K& key, const V& fallback = V()) const {
    const Entry* e = find(key);
    return e ? e->value : fallback;
  }

  bool remove(const K& key) {
    Entry* e = find(key);
    if (!e) return false;
    remove_entry(e);
    return true;
  }
  // For a bucket handed out by find() or the iteration.
  void remove_entry(Entry* e) {
    e->chain->detach(e);
    (e->older ? e->older->newer : oldest_) = e->newer;
    (e->newer ? e->newer->older : newest_) = e->older;
    delete e;
    --count_;
  }

  // Destroys every entry; the bucket slots stay.
  void clear() {
    for (Entry* e = oldest_; e;) {
      Entry* newer = e->newer;
      delete e;
      e = newer;
    }
    for (int32_t i = 0; i < chains_.count(); ++i) chains_.at(i).forget_all();
    oldest_ = newest_ = nullptr;
    count_ = 0;
  }

  // Oldest first; the current entry may be removed before next().
  Entry* first(Cursor& cursor) const {
    cursor.previous = nullptr;
    cursor.current = oldest_;
    cursor.following = oldest_ ? oldest_->newer : nullptr;
    return oldest_;
  }
  Entry* next(Cursor& cursor) const {
    cursor.previous = cursor.current;
    Entry* e = static_cast<Entry*>(cursor.following);
    cursor.current = e;
    cursor.following = e ? e->newer : nullptr;
    return e;
  }

  // Rebuilds to n slots (at least one); nothing when n is the current number.
  void rehash(int32_t n) {
    if (n < 1) n = 1;
    if (n == chains_.count()) return;
    Vector<Chain> fresh;
    build_slots(fresh, n);
    for (int32_t i = 0; i < chains_.count(); ++i) chains_.at(i).forget_all();
    // Walking in insertion order keeps every chain in insertion order too.
    for (Entry* e = oldest_; e; e = e->newer) {
      e->next = nullptr;
      fresh.at(int32_t(KeyTraits<K>::hash(e->key) % uint32_t(n))).adopt_back(e);
    }
    chains_ = std::move(fresh);
  }
  // Rebuilds to ceil(count * growth) slots when slots * load < count.
  void rehash_if(double load, double growth) {
    if (double(slot_count()) * load < double(count_)) rehash(int32_t(std::ceil(double(count_) * growth)));
  }

 private:
  static void build_slots(Vector<Chain>& chains, int32_t n) {
    chains.clear();
    chains.reserve(n);
    for (int32_t i = 0; i < n; ++i) chains.insert_new(i);
  }
  int32_t slot_of(const K& key) const { return int32_t(KeyTraits<K>::hash(key) % uint32_t(chains_.count())); }

  int32_t count_ = 0;
  Vector<Chain> chains_;
  Entry* newest_ = nullptr;
  Entry* oldest_ = nullptr;
};

}  // namespace cavalon
