// A view of the operations queue drawn in French in a headless context, over
// a real queue whose workers the test plays; the output of a frame is left
// for the test to apply.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/kit/theme.h"
#include "app_language.h"
#include "text/lang.h"
#include "transfers_test_support.h"

namespace qmtest {

// Where each control of job `id` was drawn, but those named in `except`.
inline std::map<std::string, ImVec2> places_of(const ShownControls& shown, uint64_t id,
                                               const std::set<std::string>& except) {
  std::map<std::string, ImVec2> out;
  for (const ShownControl& c : shown)
    if (c.id == id && !except.count(c.name)) out[c.name] = c.min;
  return out;
}

template <class Output, void (*Draw)(const OperationsQueue&, const ThemePalette&, Output&, ShownControls*)>
class QueueViewTest : public ::testing::Test {
 protected:
  qmtest::ScopedAppLanguage language_{1};
  using Names = std::set<std::string>;  // of the controls drawn for a job

  explicit QueueViewTest(Theme theme = Theme::Dark)
      : kit(theme), palette(ThemePalette::for_dark_mode(theme == Theme::Dark)) {}

  // One frame; the controls it drew.
  ShownControls draw() {
    ShownControls shown;
    kit.frame([&] {
      Output out;
      Draw(w.queue, palette, out, &shown);
    });
    return shown;
  }
  // Clicks a control the view drew; the output of the frame the click landed in.
  Output click_shown(uint64_t id, std::string_view name) {
    return click_control<Output>(kit, id, name, [&](Output& o, ShownControls* s) { Draw(w.queue, palette, o, s); });
  }

  // Two clicks at one place must never answer for every remaining file: while
  // `job` waits for an answer, its next question names a long path, the job
  // `above` ends, then is due to leave the queue; after each change `places()`
  // gives what it gave before.
  void expect_answers_keep_their_places(uint64_t above, uint64_t job,
                                        const std::function<std::map<std::string, ImVec2>()>& places) {
    const std::map<std::string, ImVec2> first = places();
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"the next question names a long path",
         [&] {
           quillmoor::answer_conflict(w.queue, job, quillops::conflict::Skip{});
           w.send(job, quillops::progress::Conflict{"/b/" + std::string(90, 'n') + "/a file with a rather long name.txt"});
         }},
        {"the job above ends", [&] { w.send(above, quillops::progress::Finished{2, 0}); }},
        {"the job above is due to leave the queue",
         [&] {
           w.now += std::chrono::seconds(31);
           quillmoor::drain_operations(w.queue, w.journal);
         }},
    };
    for (const auto& [what, change] : steps) {
      SCOPED_TRACE(what);
      change();
      draw();
      const auto now = places();
      ASSERT_EQ(now.size(), first.size());
      for (const auto& [name, at] : first) {
        EXPECT_FLOAT_EQ(now.at(name).x, at.x) << name;
        EXPECT_FLOAT_EQ(now.at(name).y, at.y) << name;
      }
    }
  }

  KitContext kit;
  Workers w;
  const ThemePalette palette;
};

}  // namespace qmtest
