// A text field being edited draws its text as names are drawn everywhere:
// the glyph run of the shaping (joined forms, visual order, marks on their
// letters), the cursor at its character's edge through the clusters, and
// characters above U+FFFF typed from the system's text kept whole.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <unistd.h>

#include "app/kit/text_field.h"
#include "app/kit/text_shaping.h"
#include "drawn_quads.h"
#include "kit_headless.h"
#include "peer_skip.h"
#include "text/utf8.h"

namespace quillmoor {
namespace {

constexpr int kHome = 30, kEnd = 31, kLeft = 32, kA = 33, kC = 34, kV = 35;

class TextField : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_NOTO_FACES();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Home] = kHome;
    io.KeyMap[ImGuiKey_End] = kEnd;
    io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
    io.KeyMap[ImGuiKey_A] = kA;
    io.KeyMap[ImGuiKey_C] = kC;
    io.KeyMap[ImGuiKey_V] = kV;
  }
  // One frame of a 320-pixel field over `text`; `typed` reaches it as the
  // window delivers typed text: to ImGui's queue and as the system's text.
  void frame(const std::string& typed = {}) {
    if (!typed.empty()) ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    kit.frame([&] {
      kit_set_typed_text(typed.empty() ? std::vector<std::string>{} : std::vector<std::string>{typed});
      if (focus) ImGui::SetKeyboardFocusHere();
      focus = false;
      ImGui::SetNextItemWidth(320);
      kit_input_text("##field", text);
      origin = ImVec2(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                      ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      id = ImGui::GetItemID();
      // What the listings draw for the same text, and its shaping.
      expected = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_shaped_text(dl, ImVec2(0, 0), 0xFFFFFFFF, text); });
      plain_run = qmtest::scratch_quads([&](ImDrawList* dl) { dl->AddText(ImVec2(0, 0), 0xFFFFFFFF, text.c_str()); });
      shaped = kit_shape_text(text);
      font_size = ImGui::GetFontSize();
    });
    drawn = qmtest::quads_of(*ImGui::FindWindowByName("kit_test")->DrawList);
  }
  void key(int index) {
    ImGui::GetIO().KeysDown[index] = true;
    frame();
    ImGui::GetIO().KeysDown[index] = false;
    frame();
  }
  void ctrl_key(int index) {
    ImGui::GetIO().KeyCtrl = true;
    key(index);
    ImGui::GetIO().KeyCtrl = false;
  }
  int cursor() const {
    const ImGuiInputTextState* s = ImGui::GetInputTextState(id);
    return s ? s->Stb.cursor : -1;
  }
  // The drawn cursor's x from the text's origin; nothing unless one is drawn.
  std::optional<float> cursor_x() const {
    const auto lines = qmtest::cursor_lines(drawn, font_size - 3);
    if (lines.size() != 1) return std::nullopt;
    return lines[0] - origin.x;
  }

  qmtest::KitContext kit;
  std::string text;
  bool focus = true;
  ImVec2 origin;
  ImGuiID id = 0;
  float font_size = 0;
  std::vector<qmtest::Quad> expected, plain_run, drawn;
  ShapedText shaped;
};

struct FieldName {
  const char* script;
  const char* text;
  bool right_to_left;
  bool plain = false;  // drawn by the framework itself, one glyph a character
};

const FieldName kFieldNames[] = {
    {"Latin", "report.txt", false, true},
    {"CJK", "\u5831\u544A\u66F8.pdf", false, true},
    {"Arabic", "\u062A\u0642\u0631\u064A\u0631", true},
    {"Hebrew", "\u05E9\u05DC\u05D5\u05DD", true},
    {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947", false},
    {"combining acute", "e\u0301cole", false},
    {"emoji", "party \U0001F389", false},
    {"mixed", "ab \u05D0\u05D1 cd", false},
};

TEST_F(TextField, TypedNamesAreDrawnShapedWithTheCursorAtTheirLogicalEnds) {
  for (const FieldName& name : kFieldNames) {
    SCOPED_TRACE(name.script);
    text.clear();
    focus = true;
    frame();
    frame();
    frame(name.text);  // typed, emoji included
    frame();
    frame();           // the shaped glyphs are baked
    ASSERT_EQ(text, name.text) << "the typed text was not kept whole";
    ASSERT_FALSE(shaped.glyphs.empty());
    if (name.plain) {
      EXPECT_TRUE(qmtest::find_run(drawn, plain_run)) << "plain text leaves the framework's drawing";
      ImGui::ClearActiveID();
      frame();
      continue;
    }
    const auto at = qmtest::find_run(drawn, expected);
    ASSERT_TRUE(at) << "the field does not draw the shaped glyph run";
    EXPECT_NEAR(at->x, origin.x, 1.0f);
    // The cursor after the last character in logical order: on the left of
    // a right-to-left name, on the right of any other.
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++chars) decode_utf8_at(text, i);
    EXPECT_EQ(cursor(), int(chars));
    ASSERT_TRUE(cursor_x());
    EXPECT_NEAR(*cursor_x(), shaped_cursor_x(shaped, text.size(), text.size()), 1.0f);
    EXPECT_NEAR(*cursor_x(), name.right_to_left ? 0.0f : shaped.width, 1.0f);
    key(kHome);
    EXPECT_EQ(cursor(), 0);
    ASSERT_TRUE(cursor_x());
    EXPECT_NEAR(*cursor_x(), name.right_to_left ? shaped.width : 0.0f, 1.0f);
    // One step in logical order from the start moves into the name.
    if (name.right_to_left) {
      key(kEnd);
      key(kLeft);
      ASSERT_TRUE(cursor_x());
      EXPECT_NEAR(*cursor_x(), shaped_cursor_x(shaped, shaped.glyphs.front().cluster, text.size()), 1.0f);
      EXPECT_GT(*cursor_x(), 1.0f);
    }
    ImGui::ClearActiveID();
    frame();
  }
}

// A field pre-filled with a file name that is not UTF-8 (a Latin-1 "é", a
// stray byte) keeps those bytes when the user types around them: a rename
// or a conflict's new name writes the file the user meant.
TEST_F(TextField, ANameThatIsNotUtf8KeepsTheBytesTheUserDidNotTouch) {
  text = "caf\xE9 \xFF.txt";
  frame();
  frame();
  key(kEnd);
  frame(" 2");
  frame();
  EXPECT_EQ(text, "caf\xE9 \xFF.txt 2");
  key(kHome);
  frame("x");
  frame();
  EXPECT_EQ(text, "xcaf\xE9 \xFF.txt 2");
}

TEST_F(TextField, AnEmojiPastedAndCopiedThroughTheClipboardStaysWhole) {
  frame();
  frame();
  ImGui::SetClipboardText("\U0001F389 ok");
  ctrl_key(kV);
  EXPECT_EQ(text, "\U0001F389 ok");
  ctrl_key(kA);
  ctrl_key(kC);
  EXPECT_STREQ(ImGui::GetClipboardText(), "\U0001F389 ok");
  // Typed one character a frame, as keys come: what follows an emoji is kept too.
  key(kEnd);
  for (const char* typed : {"\U0001F38A", " ", "\u0646", "\u0635"}) {
    frame(typed);
    frame();
  }
  EXPECT_EQ(text, "\U0001F389 ok\U0001F38A \u0646\u0635");
}

TEST_F(TextField, AClickInARightToLeftNamePlacesTheCursorThroughTheClusters) {
  text = "\u05E9\u05DC\u05D5\u05DD";  // Hebrew: the logical end is on the left
  frame();
  frame();
  kit.click(ImVec2(origin.x + 1, origin.y + 4), [&] {
    ImGui::SetNextItemWidth(320);
    kit_input_text("##field", text);
    return false;
  });
  EXPECT_EQ(cursor(), 4);
  kit.click(ImVec2(origin.x + shaped.width - 1, origin.y + 4), [&] {
    ImGui::SetNextItemWidth(320);
    kit_input_text("##field", text);
    return false;
  });
  EXPECT_EQ(cursor(), 0);
}

}  // namespace
}  // namespace quillmoor
