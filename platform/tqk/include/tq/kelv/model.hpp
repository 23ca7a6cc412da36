// Models hold elements by identity, in creation order, and run transactions over them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tq/kelv/element.hpp"

namespace tq::kelv {

enum FindElementBehavior : std::int32_t {
  FIND_VALID_ONLY = 0,
  FIND_INCLUDING_INVALID = 1,  // also answers an element whose valid flag is clear
};

// Counted handle to a model; empty when it holds none.
class Model {
 public:
  class Impl;
  class Freezer;
  class Thawer;

  Model() noexcept = default;
  explicit Model(Impl* impl) noexcept;
  Model(Model const& other) noexcept;
  Model(Model&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }
  Model& operator=(Model other) noexcept;
  ~Model();

  static Model create(std::u16string name = u"");

  // Non-null and valid.
  explicit operator bool() const noexcept;
  Impl* impl() const noexcept { return impl_; }
  Impl* operator->() const noexcept { return impl_; }
  friend bool operator==(Model const& a, Model const& b) noexcept { return a.impl_ == b.impl_; }

 private:
  Impl* impl_ = nullptr;
};

// While a model is frozen, its elements may be created or changed only while a Thawer lives.
class Model::Thawer {
 public:
  Thawer(Thawer&& other) noexcept : freezer_(other.freezer_) { other.freezer_ = nullptr; }
  Thawer& operator=(Thawer&&) = delete;
  ~Thawer();

 private:
  friend class Freezer;
  explicit Thawer(Freezer* freezer) : freezer_(freezer) {}
  Freezer* freezer_;
};

class Model::Freezer {
 public:
  explicit Freezer(bool frozen = false) : frozen_(frozen) {}
  Thawer thaw();
  bool isFrozen() const { return frozen_ && thaws_ == 0; }
  // Raises std::logic_error while frozen: a change made outside its thaw guard is a bug.
  void requireThawed() const;

 private:
  friend class Thawer;
  bool frozen_;
  int thaws_ = 0;
};

// A unit of change. Transactions nest: an inner one joins the outermost, which alone commits
// or, when it ends without commit, rolls back every change, creation and destruction made
// inside it.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  void commit(optional<Value> const& result);

 private:
  friend class Model::Impl;
  explicit Transaction(Model model) : model_(std::move(model)) {}
  Model model_;
  bool open_ = true;
};

}  // namespace tq::kelv
