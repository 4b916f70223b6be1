// A sink for the line-end count's marks that keeps them in a vector at
// their numbers, for tests that hold the count to a model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace harness {

// A sink of marks in a vector at their numbers. Its guess of room is at
// most `guessRoom` marks (-1: all it is asked for): the marks it has no room
// for at first are placed by a second read of their chunks.
struct VectorSink {
  std::vector<std::pair<int64_t, int>> marks;
  int64_t guessRoom = -1;
  int roomsAsked = 0;
};

inline int64_t VectorRoom(void* context, int64_t marks, bool must) {
  VectorSink& sink = *static_cast<VectorSink*>(context);
  ++sink.roomsAsked;
  if (!must && sink.guessRoom >= 0) marks = std::min(marks, sink.guessRoom);
  if (static_cast<int64_t>(sink.marks.size()) < marks)
    sink.marks.resize(static_cast<size_t>(marks), {-7, -7});
  return static_cast<int64_t>(sink.marks.size());
}

inline void VectorPlace(void* context, int64_t number, int64_t offset, int16_t following) {
  static_cast<VectorSink*>(context)->marks[static_cast<size_t>(number - 1)] = {offset, following};
}

inline shell::LineEndMarkSink SinkOf(VectorSink& sink) {
  return shell::LineEndMarkSink{&sink, VectorRoom, VectorPlace};
}

}  // namespace harness
