/*
 * Draws one frame of a comic reader and turns input into page and book moves. The body function
 * checks the content's real type and hands it to show_comic_reader, which polls the reader,
 * applies the keys, draws the bar, and then shows an error, a spinner or the page below it. Moves
 * act on the reader at once, so the bar already shows the page a key led to. Closing and opening
 * in another program are returned as an action for the caller to carry out.
 */
#include "app/viewer_window/comic_reader_window.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/kit/draw_text.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/kit/zoom.h"
#include "app/viewer_window/viewer_bar_button.h"
#include "comic/comic_reader.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "viewers/image_viewer.h"

namespace quillmoor {

namespace {

using kit_draw::text;

// Flags rather than counts: two presses of the same key within one frame still move once.
struct ComicKeys {
  bool close = false, next = false, previous = false, first = false, last = false, next_book = false,
       previous_book = false;
};

ComicKeys read_comic_keys(std::span<const ViewerKeyPress> presses) {
  ComicKeys k;
  for (const ViewerKeyPress& p : presses) {
    if (p.repeat) continue;  // a held key turns one page
    // Escape is tested before the modifiers, so it closes even with Ctrl or Alt held, while the
    // other keys are then ignored.
    if (p.key == ViewerKey::Escape) k.close = true;
    if (p.ctrl || p.alt) continue;
    switch (p.key) {
      // Shift changes the step from a page to a book: Space sets next, Shift+Space sets next_book
      // and leaves next alone.
      case ViewerKey::Right: case ViewerKey::PageDown: case ViewerKey::Space: case ViewerKey::Down:
        (p.shift ? k.next_book : k.next) = true;
        break;
      case ViewerKey::Left: case ViewerKey::PageUp: case ViewerKey::Backspace: case ViewerKey::Up:
        (p.shift ? k.previous_book : k.previous) = true;
        break;
      case ViewerKey::Home: k.first = true; break;
      case ViewerKey::End: k.last = true; break;
      default: break;
    }
  }
  return k;
}

// A bar click is handled after the keys and replaces an action they set in the same frame.
std::optional<ViewerAction> show_comic_reader(ComicReader& r, const ViewerBodyInputs& in) {
  std::optional<ViewerAction> action;
  r.poll();
  if (in.keys_active) {
    const ComicKeys k = read_comic_keys(in.presses);
    if (k.close) action = viewer_action::Close{};
    if (k.next) r.next_page();
    if (k.previous) r.previous_page();
    if (k.first) r.go_to_page(0);
    if (k.last) r.go_to_page(SIZE_MAX);
    if (k.next_book) r.step_book(1);
    if (k.previous_book) r.step_book(-1);
  }
  const ThemePalette p = current_palette();
  const float z = ui_zoom();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float bar_h = 36 * z;
  list->AddRectFilled(in.min, ImVec2(in.max.x, in.min.y + bar_h), to_u32(p.panel));
  ImGui::SetCursorScreenPos(ImVec2(in.min.x + 8 * z, in.min.y + 6 * z));
  const bool several_books = r.files().size() >= 2;
  if (viewer_bar_button(p, "##book_prev", "chevrons-left", tr("Previous book (Shift+Left)", "Livre precedent (Maj+Gauche)"),
                        false, several_books))
    r.step_book(-1);
  ImGui::SameLine();
  if (viewer_bar_button(p, "##page_prev", "chevron-left", tr("Previous page (Left)", "Page precedente (Gauche)"), false,
                        r.page() > 0))
    r.previous_page();
  ImGui::SameLine();
  // Zero pages gives "-" as the label, disables the next button and later leads to the spinner.
  const size_t pages = r.page_sizes().size();
  ImGui::AlignTextToFramePadding();
  // page() counts from zero: page 0 of 12 reads "1 / 12".
  text(p.text, pages ? std::to_string(r.page() + 1) + " / " + std::to_string(pages) : std::string("-"));
  ImGui::SameLine();
  if (viewer_bar_button(p, "##page_next", "chevron-right", tr("Next page (Right, Space)", "Page suivante (Droite, Espace)"),
                        false, pages && r.page() + 1 < pages))
    r.next_page();
  ImGui::SameLine();
  if (viewer_bar_button(p, "##book_next", "chevrons-right", tr("Next book (Shift+Right)", "Livre suivant (Maj+Droite)"),
                        false, several_books))
    r.step_book(1);
  ImGui::SameLine();
  toolbar_separator(p);
  ImGui::SameLine();
  if (viewer_bar_button(p, "##open_with", "app-window", tr("Open with the default program", "Ouvrir avec le programme par defaut")))
    action = viewer_action::OpenWithDefault{r.current_file()};
  ImGui::SameLine();
  if (viewer_bar_button(p, "##close", "x", tr("Close (Escape)", "Fermer (Echap)"))) action = viewer_action::Close{};
  if (r.notice()) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(p.warning, *r.notice());
  }

  const ImVec2 amin(in.min.x, in.min.y + bar_h), amax = in.max;
  list->AddRectFilled(amin, amax, to_u32(p.bg));
  // At least one pixel each way, so a tiny window can't produce a zero or negative scale.
  const float aw = std::max(1.0f, amax.x - amin.x), ah = std::max(1.0f, amax.y - amin.y);
  if (r.phase() == ComicPhase::Failed) {
    ImGui::SetCursorScreenPos(ImVec2(amin.x + 16 * z, amin.y + 16 * z));
    text(p.danger, r.message(), std::nullopt, 0, true);
    return action;
  }
  // The test for zero pages also protects the indexing of page_sizes() further down.
  if (r.phase() == ComicPhase::Opening || pages == 0) {
    ImGui::SetCursorScreenPos(ImVec2(amin.x + 16 * z, amin.y + 16 * z));
    busy_spinner(p);
    return action;
  }
  // An error kept from another page must not hide the current one, hence the comparison of page
  // numbers.
  if (const auto& failed = r.page_error(); failed && failed->page == r.page()) {
    ImGui::SetCursorScreenPos(ImVec2(amin.x + 16 * z, amin.y + 16 * z));
    text(p.danger, cannot_display_image_text(failed->message), std::nullopt, 0, true);
    return action;
  }
  const auto [pw, ph] = r.page_sizes()[r.page()];
  // The smaller ratio keeps the whole page visible: 1000 x 1500 in 800 x 900 gives min(0.8, 0.6) =
  // 0.6, so 600 x 900. Nothing caps it at 1, so small pages are enlarged.
  const float fit = std::min(aw / pw, ah / ph);
  // Asked for on each frame that gets this far, because a resized window changes the scale.
  r.want_page(fit);
  const auto& shown = r.shown();
  // After a page turn, shown() can still hold the page before; the spinner stands in until the
  // numbers match and a texture exists.
  if (!shown || shown->page != r.page() || !shown->texture) {
    ImGui::SetCursorScreenPos(ImVec2(amin.x + 16 * z, amin.y + 16 * z));
    busy_spinner(p);
    return action;
  }
  const float w = pw * fit, h = ph * fit;
  const ImVec2 at(amin.x + (aw - w) / 2, amin.y + (ah - h) / 2);
  list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(shown->texture)), at, ImVec2(at.x + w, at.y + h));
  return action;
}

}  // namespace

ViewerBody comic_reader_body() {
  return [](ViewerContent& content, const ViewerBodyInputs& in) -> std::optional<ViewerAction> {
    // Content of another type gives a null pointer here; nothing is drawn and no action is
    // returned.
    auto* reader = dynamic_cast<ComicReader*>(&content);
    if (!reader) return std::nullopt;
    return show_comic_reader(*reader, in);
  };
}

}  // namespace quillmoor
