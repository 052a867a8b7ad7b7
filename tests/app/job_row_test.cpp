// The expanded queue panel and its job rows in a headless context: the seven
// states and their controls, the header and footer buttons, and the clicks
// applied to the real queue and channels.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/transfers/transfers.h"
#include "queue/queue_text.h"
#include "queue_view_fixture.h"

namespace quillmoor {
namespace {

namespace progress = quillops::progress;
namespace control = quillops::control;
namespace conflict = quillops::conflict;
using qmtest::names_for;

class QueuePanel : public qmtest::QueueViewTest<QueuePanelOutput, draw_ops_queue_panel> {
 protected:
  QueuePanel() : QueueViewTest(Theme::Light) {}

  // A question row is taller than the panel gives a row: scrolls the list
  // with the wheel until the control is on screen.
  void scroll_to(uint64_t id, std::string_view name) {
    bool top = false;
    for (int i = 0; i < 20; ++i) {
      ShownControls shown = draw();
      const ShownControl* c = qmtest::find_control(shown, id, name);
      const ShownControl* close = qmtest::find_control(shown, 0, "x");
      const ShownControl* footer = qmtest::find_control(shown, 0, "Clear finished");
      if (!c || !close || !footer) return;
      if (c->max.y > c->min.y && c->max.y < footer->min.y - 4) return;
      kit.move_mouse(ImVec2(close->min.x - 100, close->max.y + 30));
      ImGui::GetIO().MouseWheel = top ? -1.0f : 50.0f;  // first back to the top
      top = true;
      draw();
    }
  }
  QueuePanelOutput click(uint64_t id, std::string_view name) {
    scroll_to(id, name);
    auto out = click_shown(id, name);
    apply_queue_panel_output(w.queue, out, expanded);
    return out;
  }

  bool expanded = true;
};

TEST_F(QueuePanel, TheSevenStatesAndTheirTitleControls) {
  const uint64_t running = w.add("running", {"/a"});
  const uint64_t waiting = w.add("waiting", {"/a"});
  const uint64_t asking = w.add("asking", {"/b"});
  const uint64_t binning = w.add("binning", {"/c"}, OperationKind::Delete);
  const uint64_t cancelled = w.add("cancelled", {"/d"});
  const uint64_t partial = w.add("partial", {"/e"});
  const uint64_t done = w.add("done", {"/f"});
  w.send(asking, progress::Conflict{"/b/x"});
  w.send(binning, progress::TrashFailed{"/c/y", "Permission denied"});
  w.send(cancelled, progress::Cancelled{});
  w.send(partial, progress::ItemError{"/e/z", "Input/output error"});
  w.send(partial, progress::Finished{1, 1});
  w.send(done, progress::Finished{2, 0});

  const struct {
    uint64_t id;
    JobRowState state;
    Names controls;
  } cases[] = {
      {running, JobRowState::Running, {"x", "pause"}},
      {waiting, JobRowState::Waiting, {"x", "play", "chevron-down", "chevron-up"}},
      {asking, JobRowState::Conflict, {"x", "conflict_name", "Replace", "Skip", "Rename"}},
      {binning, JobRowState::TrashFailed, {"x", "Delete permanently", "Delete permanently (all)", "Skip", "Skip all"}},
      {cancelled, JobRowState::Cancelled, {"x"}},
      {partial, JobRowState::FailedInPart, {"x"}},
      {done, JobRowState::Done, {"x"}},
  };
  const ShownControls shown = draw();
  for (const auto& c : cases) {
    EXPECT_EQ(job_row_state(w.op(c.id)), c.state) << w.op(c.id).label;
    EXPECT_EQ(names_for(shown, c.id), c.controls) << w.op(c.id).label;
  }
  EXPECT_EQ(names_for(shown, 0), (Names{"x", "Pause all", "Clear finished"}));

  // The title line's "x" sits at the right end, the other controls to its left.
  const ShownControl* x = qmtest::find_control(shown, waiting, "x");
  const ShownControl* up = qmtest::find_control(shown, waiting, "chevron-up");
  ASSERT_TRUE(x && up);
  EXPECT_GT(x->min.x, up->max.x);
  EXPECT_EQ(x->max.x - x->min.x, 20);
}

// A server name holding control characters, a line feed among them, is shown
// on one line with "?" for each, in the running row and in the question.
TEST_F(QueuePanel, NamesWithControlCharactersStayOnTheirLine) {
  const uint64_t running = w.add("running", {"/a"});
  const uint64_t asking = w.add("asking", {"/b"});
  w.send(running, progress::Progress{"/srv/two\nlines\x07.txt", 0, 2, 0, 10});
  w.send(asking, progress::Conflict{"/srv/split\nname.txt"});
  draw();
  EXPECT_EQ(w.op(running).current_item, "/srv/two?lines?.txt");
  // The question's line shows its path the same way.
  ASSERT_TRUE(w.op(asking).pending_conflict);
  EXPECT_EQ(lossy_text(*w.op(asking).pending_conflict), "/srv/split?name.txt");
  EXPECT_EQ(w.op(asking).conflict_name, "split\nname.txt") << "the name a rename answer writes stays whole";
}

TEST_F(QueuePanel, RowClicksBecomeQueueRequests) {
  const uint64_t first = w.add("first", {"/a"});
  const uint64_t second = w.add("second", {"/a"});
  const uint64_t third = w.add("third", {"/a"});
  ASSERT_TRUE(w.op(second).waiting());

  EXPECT_EQ(click(third, "chevron-up").moves, (std::vector<std::pair<uint64_t, int32_t>>{{third, -1}}));
  EXPECT_EQ(w.queue.operations[1].id, third);
  click(second, "play");  // starts at once, the disk rule aside
  EXPECT_TRUE(w.op(second).running());

  click(first, "pause");
  EXPECT_TRUE(w.op(first).paused);
  EXPECT_TRUE(std::holds_alternative<control::Pause>(w.controls(first).at(0)));
  click(0, "Pause all");  // the other running job is paused, the paused one stays
  EXPECT_TRUE(w.op(first).paused);
  EXPECT_TRUE(w.op(second).paused);
  EXPECT_TRUE(w.controls(first).empty());
  EXPECT_TRUE(qmtest::find_control(draw(), 0, "Resume all"));
  click(0, "Resume all");
  EXPECT_FALSE(w.op(first).paused || w.op(second).paused);

  click(first, "x");
  EXPECT_TRUE(std::holds_alternative<control::Cancel>(w.controls(first).back()));
  w.send(first, progress::Cancelled{});
  click(0, "Clear finished");
  EXPECT_EQ(find_operation(w.queue, first), nullptr);
  EXPECT_NE(find_operation(w.queue, second), nullptr);

  click(0, "x");
  EXPECT_FALSE(expanded);
}

TEST_F(QueuePanel, RecycleBinAnswerAndRenameFromTheRow) {
  const uint64_t binning = w.add("binning", {"/c"}, OperationKind::Delete);
  w.send(binning, progress::TrashFailed{"/c/y", "Permission denied"});
  EXPECT_EQ(click(binning, "Delete permanently (all)").recycle_bin_answer, std::make_pair(binning, uint8_t{1}));
  EXPECT_EQ(std::get<control::TrashFailedAnswer>(w.controls(binning).at(0)).answer, 1);

  const uint64_t moving = w.add("moving", {"/m"});
  w.send(moving, progress::Conflict{"/m/a.txt"});
  w.op(moving).conflict_name = "";  // an emptied field is sent as it is
  click(moving, "Rename");
  const auto sent = w.controls(moving);
  ASSERT_EQ(sent.size(), 1u);
  const auto& answer = std::get<control::Conflict>(sent[0]).answer;
  EXPECT_EQ(std::get<conflict::Rename>(answer).new_name, "");
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

namespace progress = quillops::progress;

std::map<std::string, ImVec2> answer_places(const ShownControls& shown, uint64_t id) {
  return qmtest::places_of(shown, id, {"conflict_name", "x"});
}

class QueuePanelPlaces : public QueuePanel {};

// As in the compact bar: the answers of a row keep their places from one
// question to the next, and the rows above it keep their heights.
TEST_F(QueuePanelPlaces, TheAnswersStayUnderThePointerFromOneQuestionToTheNext) {
  const uint64_t above = w.add("copy", {"/a"});
  const uint64_t job = w.add("move", {"/b"});
  w.send(above, progress::Started{2, 100});
  w.send(job, progress::Conflict{"/b/x"});
  scroll_to(job, "Skip");  // the question is taller than a row's share of the panel
  const auto first = answer_places(draw(), job);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_GT(first.at("Skip").y, 0.0f) << "the answers are out of view";
  expect_answers_keep_their_places(above, job, [&] { return answer_places(draw(), job); });
}

}  // namespace
}  // namespace quillmoor
