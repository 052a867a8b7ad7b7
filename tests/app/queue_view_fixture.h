// A view of the operations queue drawn in French in a headless context, over
// a real queue whose workers the test plays; the output of a frame is left
// for the test to apply.
#pragma once

#include <gtest/gtest.h>

#include "app/kit/theme.h"
#include "app_language.h"
#include "text/lang.h"
#include "transfers_test_support.h"

namespace qmtest {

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

  KitContext kit;
  Workers w;
  const ThemePalette palette;
};

}  // namespace qmtest
