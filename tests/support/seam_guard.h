// One field of a record of test seams set for a scope: the guard keeps the
// field's value, sets the new one, and puts the kept value back when the
// scope ends by any way out (a failed ASSERT returns early, an exception
// unwinds), so that no seam leaks into the next test.
#pragma once

#include <type_traits>
#include <utility>

namespace harness {

template <typename Field>
struct SeamGuard {
  SeamGuard(Field& field, std::type_identity_t<Field> value) : field_(field), kept_(field) {
    field_ = std::move(value);
  }
  ~SeamGuard() { field_ = std::move(kept_); }
  SeamGuard(const SeamGuard&) = delete;
  SeamGuard& operator=(const SeamGuard&) = delete;

 private:
  Field& field_;
  Field kept_;
};

}  // namespace harness
