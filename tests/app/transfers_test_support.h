// A real queue whose jobs speak over real channels, the test holding each
// worker's end; and clicks on the controls a view reports having drawn.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/kit/transfers_controls.h"
#include "kit_headless.h"
#include "queue/operations_frame.h"
#include "queue/operations_queue.h"

namespace qmtest {

using namespace quillmoor;

struct Workers {
  OperationsQueue queue;
  Journal journal;
  std::map<uint64_t, quillops::WorkerEnds> ends;
  Instant now = MonoClock::now();

  Workers() { queue.clock = [this] { return now; }; }
  Workers(const Workers&) = delete;

  uint64_t add(std::string label, std::vector<std::string> volumes, OperationKind kind = OperationKind::Copy) {
    const uint64_t id = queue.next_operation_id;
    return enqueue_operation(queue, kind, std::move(label), std::move(volumes), std::nullopt, [this, id] {
      auto [handle, worker] = quillops::make_operation_channels("job");
      ends.insert_or_assign(id, std::move(worker));
      return std::move(handle);
    });
  }
  QueuedOperation& op(uint64_t id) { return *find_operation(queue, id); }
  // Sends from the worker and lets the queue take it in.
  void send(uint64_t id, quillops::OpProgress message) {
    ends.at(id).progress.send(std::move(message));
    drain_operations(queue, journal);
  }
  std::vector<quillops::OpControl> controls(uint64_t id) {
    std::vector<quillops::OpControl> out;
    while (auto m = ends.at(id).control.try_recv()) out.push_back(std::move(*m.value));
    return out;
  }
};

inline std::set<std::string> names_for(const ShownControls& shown, uint64_t id) {
  std::set<std::string> out;
  for (const auto& c : shown)
    if (c.id == id) out.insert(c.name);
  return out;
}

inline const ShownControl* find_control(const ShownControls& shown, uint64_t id, std::string_view name) {
  auto it = std::find_if(shown.begin(), shown.end(), [&](const ShownControl& c) { return c.id == id && c.name == name; });
  return it == shown.end() ? nullptr : &*it;
}

// Draws to find the control, then clicks it; the output of the frame
// in which the click landed (the release).
template <class Output, class Draw>
Output click_control(KitContext& kit, uint64_t id, std::string_view name, Draw draw) {
  // Two frames: fonts first asked for in a frame are baked before the next,
  // which may move things.
  ShownControls shown;
  for (int i = 0; i < 2; ++i) {
    shown.clear();
    kit.frame([&] {
      Output out;
      draw(out, &shown);
    });
  }
  const ShownControl* c = find_control(shown, id, name);
  EXPECT_TRUE(c) << "no control " << name << " for " << id;
  if (!c) return {};
  Output result;
  kit.click(centre(c->min, c->max), [&] {
    Output out;
    draw(out, nullptr);
    result = std::move(out);
    return false;
  });
  return result;
}

}  // namespace qmtest
