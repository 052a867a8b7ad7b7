// The Convert / resize dialog as the application hosts it, and the queued
// conversion job, headless.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "kit_headless.h"
#include "languages.h"
#include "pane_view/pane_actions.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

class AppConvert : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    // A plain 40 by 30 picture with three bytes per pixel, 3600 bytes in all. The last argument of
    // the PNG writer is the length of a row, 40 * 3 = 120.
    std::vector<uint8_t> px(40 * 30 * 3, 90);
    ASSERT_TRUE(stbi_write_png((root() / "left/pic.png").c_str(), 40, 30, 3, px.data(), 120));
    start_app();
  }
};

TEST_F(AppConvert, ThePanesRequestOpensItWithTheOtherPanesFolderAndCancelIsRemembered) {
  app_->carry_out_pane_request(ConvertImagesDialog{{root() / "left/pic.png"}});
  ASSERT_TRUE(app_->convert_dialog);
  // The request names only the picture; the output folder comes from the pane on the other side.
  EXPECT_EQ(app_->convert_dialog->settings.folder_text, (root() / "right").string());
  EXPECT_EQ(app_->convert_dialog->first_image_size, (std::pair<uint32_t, uint32_t>{40, 30}));
  app_->convert_dialog->settings.output_format = ConvertFormat::Tga;
  app_->convert_dialog->settings.name_suffix = "_x";
  // The flag stands for a pressed Escape. Cancelling closes the dialog and queues nothing, yet the
  // settings changed above are kept and fill the next dialog.
  kit_.frame([&] { app_->convert_dialog_step(current_palette(), true); });  // Escape
  EXPECT_FALSE(app_->convert_dialog);
  EXPECT_TRUE(app_->operations.operations.empty());
  EXPECT_EQ(app_->convert_options.output_format, ConvertFormat::Tga);
  app_->open_convert_dialog({root() / "left/pic.png"});
  ASSERT_TRUE(app_->convert_dialog);
  EXPECT_EQ(app_->convert_dialog->settings.name_suffix, "_x");
  app_->open_convert_dialog({});  // an empty selection opens nothing new
  // The dialog opened before is still there with its one path.
  EXPECT_EQ(app_->convert_dialog->paths.size(), 1u);
}

TEST_F(AppConvert, TheJobIsQueuedLabelledAndWritesItsOutput) {
  ConvertOptions options;
  options.output_format = ConvertFormat::Bmp;
  options.output_folder = root() / "right";
  const uint64_t id = app_->start_convert_job({root() / "left/pic.png"}, options);
  QueuedOperation* op = find_operation(app_->operations, id);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, OperationKind::ConvertImages);
  EXPECT_EQ(op->label, "Convert pic.png");
  EXPECT_FALSE(op->undo_seed);
  // The operation is looked up by its id on every round, because logic() may change the list and
  // leave the earlier pointer dangling. Calling logic() is also what brings the worker's progress
  // into the record.
  ASSERT_TRUE(qmtest::eventually([&] {
    app_->logic(*gui_);
    QueuedOperation* o = find_operation(app_->operations, id);
    return o && o->finished;
  }));
  EXPECT_TRUE(find_operation(app_->operations, id)->errors.empty());
  // The output keeps the source's base name and takes the extension of the chosen format.
  EXPECT_TRUE(fs::exists(root() / "right/pic.bmp"));
  EXPECT_TRUE(app_->journal.entries.empty()) << "conversions leave nothing to undo";
}

}  // namespace
}  // namespace quillmoor
