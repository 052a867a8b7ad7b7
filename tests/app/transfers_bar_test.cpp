// The compact transfers bar in a headless context: which controls each
// record's state shows, and what a click on each leads to on the job's real
// control channel once the output is applied.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <functional>
#include <map>

#include "app/kit/fonts.h"
#include "app/transfers/transfers.h"
#include "drawn_quads.h"
#include "queue_view_fixture.h"
#include "test_keys.h"

namespace quillmoor {
namespace {

namespace progress = quillops::progress;
namespace control = quillops::control;
namespace conflict = quillops::conflict;
using qmtest::names_for;

class TransfersBar : public qmtest::QueueViewTest<TransfersBarOutput, draw_transfers_bar> {
 protected:
  // Clicks, then applies the frame's output as the app does.
  TransfersBarOutput click(uint64_t id, std::string_view name) {
    auto out = click_shown(id, name);
    apply_transfers_bar_output(w.queue, out);
    return out;
  }
};

TEST_F(TransfersBar, EachStateShowsItsControls) {
  const uint64_t running = w.add("copy", {"/a"});
  const uint64_t waiting = w.add("copy 2", {"/a"});
  const uint64_t asking = w.add("move", {"/b"});
  const uint64_t binning = w.add("delete", {"/c"}, OperationKind::Delete);
  const uint64_t done = w.add("done", {"/d"});
  w.send(running, progress::Started{2, 100});
  w.send(asking, progress::Conflict{"/b/x.txt"});
  w.send(binning, progress::TrashFailed{"/c/y", "Permission denied"});
  w.send(done, progress::Finished{3, 0});

  const ShownControls shown = draw();
  EXPECT_EQ(names_for(shown, running), (Names{"pause", "Cancel"}));
  EXPECT_EQ(names_for(shown, waiting), (Names{"Cancel"}));
  EXPECT_EQ(names_for(shown, asking),
            (Names{"conflict_name", "Rename", "Replace", "Replace all", "Skip", "Skip all", "Cancel all"}));
  EXPECT_EQ(names_for(shown, binning),
            (Names{"Delete permanently", "Delete permanently (all)", "Skip", "Skip all", "Cancel all"}));
  EXPECT_EQ(names_for(shown, done), (Names{"Close"}));

  toggle_operation_pause(w.queue, running);
  EXPECT_EQ(names_for(draw(), running), (Names{"play", "Cancel"}));
}

TEST_F(TransfersBar, ClicksReachTheWorkers) {
  const uint64_t job = w.add("copy", {"/a"});
  const uint64_t waiting = w.add("copy 2", {"/a"});
  const uint64_t binning = w.add("delete", {"/c"}, OperationKind::Delete);
  w.send(binning, progress::TrashFailed{"/c/y", "Permission denied"});

  EXPECT_EQ(click(job, "pause").pause_toggle_ids, std::vector<uint64_t>{job});
  auto sent = w.controls(job);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<control::Pause>(sent[0]));
  EXPECT_EQ(click(job, "play").pause_toggle_ids, std::vector<uint64_t>{job});
  EXPECT_TRUE(std::holds_alternative<control::Resume>(w.controls(job).at(0)));

  auto trash = click(binning, "Skip all");
  EXPECT_EQ(trash.trash_answer, std::make_pair(binning, uint8_t{3}));
  sent = w.controls(binning);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<control::TrashFailedAnswer>(sent[0]).answer, 3);

  click(waiting, "Cancel");  // a waiting job just leaves the queue
  EXPECT_EQ(find_operation(w.queue, waiting), nullptr);
  click(job, "Cancel");
  EXPECT_TRUE(std::holds_alternative<control::Cancel>(w.controls(job).at(0)));

  w.send(job, progress::Cancelled{});
  click(job, "Close");
  EXPECT_EQ(find_operation(w.queue, job), nullptr);
}

TEST_F(TransfersBar, RenameSendsTheTypedName) {
  const uint64_t job = w.add("move", {"/b"});
  w.send(job, progress::Conflict{"/b/report.txt"});
  ASSERT_EQ(w.op(job).conflict_name, "report.txt");

  // Each frame draws, then applies its output, as the app does.
  auto frame = [&](ShownControls* shown) {
    TransfersBarOutput out;
    draw_transfers_bar(w.queue, palette, out, shown);
    apply_transfers_bar_output(w.queue, std::move(out));
    return false;
  };
  ShownControls shown;
  kit.frame([&] { frame(&shown); });
  const ShownControl* field = qmtest::find_control(shown, job, "conflict_name");
  ASSERT_TRUE(field);
  kit.click(qmtest::centre(field->min, field->max), [&] { return frame(nullptr); });
  ImGui::GetIO().AddInputCharactersUTF8("report (2).txt");  // replaces the selected name
  kit.frame([&] { frame(nullptr); });
  EXPECT_EQ(w.op(job).conflict_name, "report (2).txt");

  auto out = click(job, "Rename");
  ASSERT_TRUE(out.conflict_answer);
  auto sent = w.controls(job);
  ASSERT_EQ(sent.size(), 1u);
  const auto& answer = std::get<control::Conflict>(sent[0]).answer;
  ASSERT_TRUE(std::holds_alternative<conflict::Rename>(answer));
  EXPECT_EQ(std::get<conflict::Rename>(answer).new_name, "report (2).txt");
  EXPECT_FALSE(w.op(job).pending_conflict);
  EXPECT_EQ(w.op(job).conflict_name, "report (2).txt");  // kept until the next conflict
}

// Escape in the field keeps the typed name: it is reset only by the next question.
TEST_F(TransfersBar, EscapeKeepsTheTypedName) {
  const uint64_t job = w.add("move", {"/b"});
  w.send(job, progress::Conflict{"/b/report.txt"});
  auto frame = [&](ShownControls* shown) {
    TransfersBarOutput out;
    draw_transfers_bar(w.queue, palette, out, shown);
    apply_transfers_bar_output(w.queue, std::move(out));
    return false;
  };
  ShownControls shown;
  kit.frame([&] { frame(&shown); });
  const ShownControl* field = qmtest::find_control(shown, job, "conflict_name");
  ASSERT_TRUE(field);
  kit.click(qmtest::centre(field->min, field->max), [&] { return frame(nullptr); });
  ImGui::GetIO().AddInputCharactersUTF8("other.txt");
  kit.frame([&] { frame(nullptr); });
  ASSERT_EQ(w.op(job).conflict_name, "other.txt");
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = qmtest::keys::kEscape;
  io.KeysDown[qmtest::keys::kEscape] = true;
  kit.frame([&] { frame(nullptr); });
  io.KeysDown[qmtest::keys::kEscape] = false;
  kit.frame([&] { frame(nullptr); });
  EXPECT_EQ(w.op(job).conflict_name, "other.txt");
}

TEST_F(TransfersBar, AnEmptyQueueDrawsNothing) {
  EXPECT_TRUE(draw().empty());
  kit.frame([&] {
    const ImVec2 before = ImGui::GetCursorPos();
    TransfersBarOutput out;
    draw_transfers_bar(w.queue, palette, out);
    EXPECT_EQ(ImGui::GetCursorPos().y, before.y);
  });
}

// The question names the file as names are drawn everywhere: shaped, and
// with characters above U+FFFF (the framework's own text drew U+FFFD).
TEST_F(TransfersBar, TheQuestionDrawsTheNameInEveryScript) {
  const uint64_t job = w.add("download", {"/b"});
  const std::string name = "/b/caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x8E\x89 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt";
  w.send(job, progress::Conflict{name});
  const std::string shown = "Already exists: " + name;
  std::vector<qmtest::Quad> drawn, run;
  for (int i = 0; i < 4; ++i)
    kit.frame([&] {
      TransfersBarOutput out;
      draw_transfers_bar(w.queue, palette, out, nullptr);
      drawn.clear();
      for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        for (const qmtest::Quad& q : qmtest::quads_of(*window->DrawList)) drawn.push_back(q);
      run = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_text(dl, ImVec2(0, 0), 0xFFFFFFFF, shown); });
    });
  EXPECT_TRUE(qmtest::find_run(drawn, run)) << "the name is not drawn whole";
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

namespace progress = quillops::progress;

// Where each answer of a job's question was drawn.
std::map<std::string, ImVec2> answer_places(const ShownControls& shown, uint64_t id) {
  return qmtest::places_of(shown, id, {"conflict_name"});
}

// Two clicks at one place never answer for every remaining file: the
// answers keep their places from one question to the next whatever the
// path, and the question stays put while the rows above it change or
// would leave the queue.
class TransfersBarPlaces : public qmtest::QueueViewTest<TransfersBarOutput, draw_transfers_bar> {};

TEST_F(TransfersBarPlaces, TheAnswersStayUnderThePointerFromOneQuestionToTheNext) {
  const uint64_t above = w.add("copy", {"/a"});
  const uint64_t job = w.add("move", {"/b"});
  w.send(above, progress::Started{2, 100});
  w.send(job, progress::Conflict{"/b/x"});
  draw();  // fonts first asked for are baked for the next frame
  const auto first = answer_places(draw(), job);
  ASSERT_EQ(first.size(), 6u);
  ASSERT_GT(first.at("Skip").y, 0.0f) << "the answers are out of view";
  expect_answers_keep_their_places(above, job, [&] { return answer_places(draw(), job); });
  ASSERT_NE(find_operation(w.queue, above), nullptr) << "a row left the queue above a waiting question";
  // Answered, the ended job leaves at the next drain.
  answer_conflict(w.queue, job, quillops::conflict::Skip{});
  drain_operations(w.queue, w.journal);
  EXPECT_EQ(find_operation(w.queue, above), nullptr);
}

}  // namespace
}  // namespace quillmoor
