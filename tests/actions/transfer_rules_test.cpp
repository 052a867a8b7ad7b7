/*
 * Checks how a transfer between two tabs is decided from the kind of place each one shows, and
 * what record a queued local transfer leaves. The decision table builds a source and a destination
 * tab for each row, passes them to decide_transfer and compares the chosen alternative, with the
 * start of the text for a refusal. No server or archive is opened for this. The last test skips
 * the decision, queues transfers directly and drains the queue until the workers are done.
 * Refusals and labels depend on the application language, so those tests set it first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "text/lang.h"
#include "panes/tab.h"
#include "temp_dir.h"
#include "app_language.h"
#include "wait.h"
#include "actions/transfer_rules.h"
#include "queue/operations_frame.h"
#include <thread>
using qmtest::TempDir;

namespace quillmoor {
namespace {

enum class K { Local, Archive, Server };

struct Pair {
  fs::path root;
  // Every tab starts as a local one on a real folder and is then marked as an archive or a server
  // tab. The archive file is never created and the session has a null backend, so a decision has
  // to come from these marks alone and must not use the backend.
  Tab make(K kind, const fs::path& folder) {
    Tab tab(folder);
    if (kind == K::Archive) tab.archive = ArchiveLocation{root / "a.zip", folder, {}};
    if (kind == K::Server) {
      RemoteConnection c;
      c.host = "example.org";
      tab.remote.emplace(RemoteSession{c, folder, nullptr});
    }
    return tab;
  }
};

struct Case {
  const char* name;
  K from, to;
  bool is_move;
  const char* dest;  // below the root; "src" = the source folder itself
  // The numbers follow the order of the variant's alternatives: 1 refuses, 2 is local, 3 copies
  // out of an archive, 4 sends to a server and 5 receives from one. Reordering the alternatives
  // breaks the table.
  size_t expected;   // TransferDecision index
  const char* refusal_start = "";
};

TEST(TransferRules, DecisionTable) {
  qmtest::ScopedAppLanguage language(1);
  TempDir dir;
  fs::create_directories(dir / "src/sub/deeper");
  fs::create_directories(dir / "dst");
  std::ofstream(dir / "src/file.txt") << "x";
  Pair pair{dir.path()};
  // "src/" has a row of its own because fs::path does not compare it equal to "src", yet it must
  // be refused as the same folder.
  const Case cases[] = {
      {"local to local copy", K::Local, K::Local, false, "dst", 2},
      {"local to local move", K::Local, K::Local, true, "dst", 2},
      {"same folder", K::Local, K::Local, false, "src", 1, "Source and destination are the same"},
      {"same folder, trailing slash", K::Local, K::Local, true, "src/", 1, "Source and destination are the same"},
      {"into a subfolder of a source", K::Local, K::Local, false, "src/sub/deeper", 1, "Cannot copy or move a folder into itself"},
      {"local to archive copy", K::Local, K::Archive, false, "dst", 1, "Cannot copy into an archive"},
      {"local to archive move", K::Local, K::Archive, true, "dst", 1, "Cannot copy into an archive"},
      {"local to server copy", K::Local, K::Server, false, "dst", 4},
      {"local to server move", K::Local, K::Server, true, "dst", 1, "Move not supported"},
      {"server to local copy", K::Server, K::Local, false, "dst", 5},
      {"server to local move", K::Server, K::Local, true, "dst", 1, "Move not supported"},
      {"server to server", K::Server, K::Server, false, "dst", 1, "Direct copy"},
      {"server to archive", K::Server, K::Archive, true, "dst", 1, "Direct copy"},
      {"archive to local copy", K::Archive, K::Local, false, "dst", 3},
      {"archive to local move", K::Archive, K::Local, true, "dst", 1, "Move not supported"},
      {"archive to server", K::Archive, K::Server, false, "dst", 1, "Direct copy"},
      {"archive to archive", K::Archive, K::Archive, false, "dst", 1, "Direct copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tab source = pair.make(c.from, dir / "src");
    const std::string d = c.dest;
    // The sub folder is selected, so copying into sub/deeper would recurse.
    source.toggle_selection(dir / "src/sub");
    Tab dest = pair.make(c.to, d == "src" ? dir / "src" : dir.path() / d);
    TransferDecision decision = decide_transfer(source, dest, c.is_move);
    // A mismatch ends the whole test, so later rows do not run; the trace above names the row that
    // failed.
    ASSERT_EQ(decision.index(), c.expected);
    if (auto* refuse = std::get_if<transfer::Refuse>(&decision)) {
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test: 0 when the text begins as expected, npos otherwise.
      EXPECT_EQ(refuse->text.rfind(c.refusal_start, 0), 0u) << refuse->text;
    }
    if (auto* local = std::get_if<transfer::Local>(&decision)) {
      EXPECT_EQ(local->is_move, c.is_move);
      // file.txt lies in the same folder but is not selected, so it must not be among the sources.
      EXPECT_EQ(local->sources, std::vector<fs::path>{dir / "src/sub"});
    }
  }
}

TEST(TransferRules, NothingSelectedOnParentRowDoesNothing) {
  TempDir dir;
  fs::create_directories(dir / "a/b");
  Tab source(dir / "a/b");  // empty folder: only ".."
  Tab dest(dir / "a");
  EXPECT_TRUE(std::holds_alternative<transfer::Nothing>(decide_transfer(source, dest, false)));
}

TEST(TransferRules, LocalTransferLabelVolumesAndVerification) {
  qmtest::ScopedAppLanguage language(1);
  TempDir dir;
  OperationsQueue queue;
  Journal journal;
  // A source that does not exist keeps the job short; only the record matters.
  enqueue_local_transfer(queue, false, {dir / "missing1", dir / "missing2"}, dir / "dst", true);
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].label, "Copy to " + (dir / "dst").string());
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Copy);
  EXPECT_EQ(queue.operations[0].volumes.size(), 1u);  // one disk, listed once
  ASSERT_TRUE(queue.operations[0].undo_seed);
  EXPECT_TRUE(std::holds_alternative<seed::Copy>(*queue.operations[0].undo_seed));
  // The label is made when the job is queued, so the switch affects only the second one.
  app_language = 0;
  enqueue_local_transfer(queue, true, {dir / "missing1"}, dir / "dst", true);
  EXPECT_EQ(queue.operations[1].label, "Deplacer vers " + (dir / "dst").string());
  EXPECT_EQ(queue.operations[1].kind, OperationKind::Move);
  // Waits for both jobs, so none is still at work when the queue and the temporary folder are
  // destroyed.
  EXPECT_TRUE(qmtest::eventually([&] { return !drain_operations(queue, journal).drained.has_unfinished; }))
      << "the queued transfers never finished";
}

}  // namespace
}  // namespace quillmoor
