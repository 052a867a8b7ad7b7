// Every key a list shows the user (the shortcuts window, the palette hints,
// the function-key legend, the pane toolbar's tooltips) read back as the user
// would press it, turned into SDL key events and run through the window's
// key handling: it must give the command the list names, in both languages.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state/shortcuts_sdl.h"
#include "chrome/command_palette.h"
#include "chrome/function_key_legend.h"
#include "chrome/key_caption.h"
#include "chrome/shortcuts_help.h"
#include "chrome/toolbar_buttons.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// SDL's name for each word the lists write for a key; a word not here is
// taken as SDL's own name ("F7", "Tab", "S", "+").
const std::map<std::string, std::string, std::less<>>& sdl_names() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"Del", "Delete"},           {"Suppr", "Delete"},         {"Enter", "Return"},   {"Entree", "Return"},
      {"Echap", "Escape"},         {"Inser", "Insert"},         {"Espace", "Space"},   {"Retour arriere", "Backspace"},
      {"Gauche", "Left"},          {"Droite", "Right"},         {"Left arrow", "Left"}, {"Fleche gauche", "Left"},
      {"\u2212", "-"},
  };
  return names;
}

struct Press {
  std::string shown;  // as the list wrote it
  SDL_Event event{};
};

SDL_Event key_down(SDL_Keycode key, Uint16 mod) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = key;
  ev.key.keysym.mod = mod;
  return ev;
}

// "Ctrl+Shift+Tab", "Alt F7", "Ctrl +/−/0", "Ctrl+Shift+1…9": the presses it
// stands for; a key SDL does not know fails the test.
std::vector<Press> presses_of(std::string_view piece) {
  if (piece == "Arrows" || piece == "Fleches") {
    std::vector<Press> out;
    for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT}) out.push_back({std::string(piece), key_down(k, 0)});
    return out;
  }
  Uint16 mod = 0;
  std::string_view rest = piece;
  for (bool more = true; more;) {
    more = false;
    for (auto [name, bit] : {std::pair<std::string_view, Uint16>{"Ctrl", KMOD_LCTRL}, {"Shift", KMOD_LSHIFT},
                             {"Maj", KMOD_LSHIFT}, {"Alt", KMOD_LALT}}) {
      if (rest.size() > name.size() && rest.starts_with(name) && (rest[name.size()] == '+' || rest[name.size()] == ' ')) {
        mod |= bit;
        rest.remove_prefix(name.size() + 1);
        more = true;
      }
    }
  }
  std::vector<std::string> keys;
  if (size_t dots = rest.find("\u2026"); dots != std::string_view::npos) {  // "1…9"
    for (char c = rest.front(); c <= rest[dots + 3]; ++c) keys.emplace_back(1, c);
  } else if (rest.size() > 1 && rest.find('/') != std::string_view::npos) {  // "+/−/0"
    for (size_t from = 0;;) {
      size_t to = rest.find('/', from);
      keys.emplace_back(rest.substr(from, to - from));
      if (to == std::string_view::npos) break;
      from = to + 1;
    }
  } else {
    keys.emplace_back(rest);
  }
  std::vector<Press> out;
  for (const std::string& key : keys) {
    auto alias = sdl_names().find(key);
    const std::string name = alias != sdl_names().end() ? alias->second : key;
    SDL_Keycode code = SDL_GetKeyFromName(name.c_str());
    EXPECT_NE(code, SDLK_UNKNOWN) << "no key is called \"" << key << "\" (in \"" << piece << "\")";
    if (code != SDLK_UNKNOWN) out.push_back({std::string(piece), key_down(code, mod)});
  }
  return out;
}

// Every " / " alternative of a shown key text; the mouse is not pressed.
std::vector<Press> presses_of_text(std::string_view text) {
  std::vector<Press> out;
  for (size_t from = 0;;) {
    size_t to = text.find(" / ", from);
    std::string_view piece = text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    if (piece != "Right-click" && piece != "Clic droit")
      for (Press& p : presses_of(piece)) out.push_back(std::move(p));
    if (to == std::string_view::npos) break;
    from = to + 3;
  }
  return out;
}

// The window's handling of one frame holding that one key: the zoom keys,
// then the main chain.
std::vector<ShortcutHit> handled(const SDL_Event& event) {
  std::vector<PressedKey> presses;
  if (auto press = key_press_from_sdl(event)) presses.push_back(*press);
  std::vector<ShortcutHit> hits;
  if (auto zoom = zoom_shortcut(presses)) hits.push_back({*zoom});
  for (const ShortcutHit& hit : run_shortcut_chain(presses)) hits.push_back(hit);
  return hits;
}

bool gives(const SDL_Event& event, Command command) {
  return std::ranges::any_of(handled(event), [&](const ShortcutHit& h) { return h.command == command; });
}

constexpr Lang kLangs[] = {Lang::En, Lang::Fr};

TEST(KeyLists, EveryKeyTheShortcutsWindowShowsRunsWhatItsRowSays) {
  for (Lang lang : kLangs) {
    for (const ShortcutHelpLine& line : shortcut_help_table(lang)) {
      if (line.commands.empty()) continue;  // the mouse, and the viewers' own keys
      std::set<Command> reached;
      for (const Press& press : presses_of_text(line.key)) {
        const std::vector<ShortcutHit> hits = handled(press.event);
        auto named = std::ranges::find_if(hits, [&](const ShortcutHit& h) {
          return std::ranges::find(line.commands, h.command) != line.commands.end();
        });
        EXPECT_NE(named, hits.end()) << "\"" << press.shown << "\" of \"" << line.key << "\" does not do: "
                                     << line.text;
        for (const ShortcutHit& h : hits) reached.insert(h.command);
        if (named != hits.end() && named->command == Command::SessionSlot) {  // "1…9": slots 0 to 8 in turn
          EXPECT_EQ(named->slot + 1, press.event.key.keysym.sym - SDLK_0) << line.key;
        }
      }
      for (Command c : line.commands)
        EXPECT_TRUE(reached.contains(c)) << "\"" << line.key << "\" (" << line.text << ") shows no key of command "
                                         << int(c);
    }
  }
}

TEST(KeyLists, EveryPaletteHintIsAKeyOfTheCommandItsRowRuns) {
  qmtest::TempDir tmp;
  const std::vector<fs::path> favorites;
  const std::vector<DriveInfo> drives;
  const Pane left(tmp.path()), right(tmp.path());
  size_t hinted = 0;
  for (Lang lang : kLangs) {
    for (const PaletteItem& item : build_palette_rows({favorites, drives, left, right, lang})) {
      const auto* command = std::get_if<palette::Command>(&item.action);
      if (!command || !item.hint) continue;
      ++hinted;
      const Command runs = palette_command_row(command->command).runs;
      const std::vector<Press> presses = presses_of_text(*item.hint);
      ASSERT_EQ(presses.size(), 1u) << *item.hint;
      EXPECT_TRUE(gives(presses.front().event, runs)) << item.label << ": " << *item.hint;
    }
  }
  EXPECT_GT(hinted, 2 * 15u);
}

TEST(KeyLists, EveryLegendKeyRunsItsCommand) {
  for (Lang lang : kLangs)
    for (const LegendEntry& entry : function_key_legend(lang)) {
      const std::vector<Press> presses = presses_of_text(entry.key);
      ASSERT_EQ(presses.size(), 1u) << entry.key;
      EXPECT_TRUE(gives(presses.front().event, entry.command)) << entry.key << " " << entry.name;
    }
}

TEST(KeyLists, EveryKeyInAPaneToolbarTooltipRunsTheButtonsCommand) {
  size_t with_key = 0;
  for (Lang lang : kLangs)
    for (const PaneToolbarButton& button : pane_toolbar_buttons()) {
      const std::string tip = pane_toolbar_tooltip(button, "right", lang);
      const size_t open = tip.rfind(" (");
      if (open == std::string::npos || tip.back() != ')') continue;
      ++with_key;
      const std::vector<Press> presses = presses_of_text(std::string_view(tip).substr(open + 2, tip.size() - open - 3));
      ASSERT_EQ(presses.size(), 1u) << tip;
      EXPECT_TRUE(gives(presses.front().event, button.command)) << tip;
    }
  EXPECT_GE(with_key, 2 * 8u);
}

TEST(KeyLists, EachSessionTabsKeyRecallsThatSlot) {
  for (Lang lang : kLangs) {
    for (size_t slot = 0; slot < 9; ++slot) {
      const std::optional<std::string> key = session_slot_key_caption(slot, lang);
      ASSERT_TRUE(key) << slot;
      const std::vector<Press> presses = presses_of_text(*key);
      ASSERT_EQ(presses.size(), 1u) << *key;
      EXPECT_EQ(handled(presses.front().event), (std::vector<ShortcutHit>{{Command::SessionSlot, uint8_t(slot)}}))
          << *key;
    }
    EXPECT_EQ(session_slot_key_caption(9, lang), std::nullopt);
  }
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

SDL_Event typed_event(Uint32 type, SDL_Keycode key, Uint16 mod, const char* text = "") {
  SDL_Event ev{};
  ev.type = type;
  if (type == SDL_TEXTINPUT) {
    std::snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
  } else {
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
  }
  return ev;
}

// The whole of a fast Ctrl+= (as input tools send it) sits in the queue at
// once: by the time the text event is read, Ctrl is up again in SDL's own
// state, yet the text still belongs to a shortcut.
// The keypad: digits with Num Lock on, the keys printed below them with it off.
TEST(KeypadKeys, FollowNumLockAsTheKeysPrintedOnThem) {
  const struct {
    SDL_Keycode key;
    Uint16 mod;
    std::vector<ShortcutHit> want;
  } cases[] = {
      {SDLK_KP_8, 0, {{Command::CursorUp}}},
      {SDLK_KP_2, 0, {{Command::CursorDown}}},
      {SDLK_KP_4, 0, {{Command::GoUp}}},
      {SDLK_KP_6, 0, {{Command::EnterCursor}}},
      {SDLK_KP_7, 0, {{Command::CursorHome}}},
      {SDLK_KP_1, 0, {{Command::CursorEnd}}},
      {SDLK_KP_9, 0, {{Command::PageUp}}},
      {SDLK_KP_3, 0, {{Command::PageDown}}},
      {SDLK_KP_0, 0, {{Command::ToggleSelect}}},
      {SDLK_KP_PERIOD, 0, {{Command::DeleteToTrash}}},
      {SDLK_KP_PERIOD, KMOD_SHIFT, {{Command::DeletePermanent}}},
      {SDLK_KP_5, 0, {}},
      {SDLK_KP_8, KMOD_NUM, {}},
      {SDLK_KP_PERIOD, KMOD_NUM, {}},
      {SDLK_KP_4, KMOD_NUM | KMOD_CTRL | KMOD_SHIFT, {{Command::SessionSlot, 3}}},
      {SDLK_KP_9, KMOD_NUM | KMOD_CTRL | KMOD_SHIFT, {{Command::SessionSlot, 8}}},
      {SDLK_KP_0, KMOD_NUM | KMOD_CTRL, {{Command::ActualSize}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(handled(key_down(c.key, c.mod)), c.want) << SDL_GetKeyName(c.key) << " mod " << c.mod;
}

TEST(TypedText, TextOfAKeyPressedWithCtrlIsNotTypingEvenWhenCtrlIsUpByNow) {
  TypedText typed;
  std::vector<std::string> texts;
  const SDL_Event queue[] = {
      typed_event(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), typed_event(SDL_KEYDOWN, SDLK_EQUALS, KMOD_LCTRL),
      typed_event(SDL_TEXTINPUT, 0, 0, "="),           typed_event(SDL_KEYUP, SDLK_EQUALS, KMOD_LCTRL),
      typed_event(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE),   typed_event(SDL_KEYDOWN, SDLK_a, KMOD_NONE),
      typed_event(SDL_TEXTINPUT, 0, 0, "a"),           typed_event(SDL_KEYDOWN, SDLK_1, KMOD_LSHIFT),
      typed_event(SDL_TEXTINPUT, 0, 0, "!"),           typed_event(SDL_KEYDOWN, SDLK_s, KMOD_LGUI),
      typed_event(SDL_TEXTINPUT, 0, 0, "s"),
  };
  for (const SDL_Event& ev : queue)
    if (auto text = typed.of(ev)) texts.push_back(*text);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "!"}));
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

SDL_Event key_event_of(Uint32 type, SDL_Scancode code) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.keysym.scancode = code;
  return ev;
}

// A tap that starts and ends between two frames reaches the next frame as a
// key held down; its release follows after that frame.
TEST(InputReleaseHold, AReleaseWaitsForAFrameThatSawTheKeyDown) {
  InputReleaseHold hold;
  EXPECT_FALSE(hold.hold(key_event_of(SDL_KEYDOWN, SDL_SCANCODE_RETURN)));
  EXPECT_TRUE(hold.hold(key_event_of(SDL_KEYUP, SDL_SCANCODE_RETURN)));
  // A key that went down before this frame lets go at once.
  EXPECT_FALSE(hold.hold(key_event_of(SDL_KEYUP, SDL_SCANCODE_A)));
  EXPECT_FALSE(hold.hold(key_event_of(SDL_MOUSEMOTION, SDL_SCANCODE_UNKNOWN)));
  std::vector<SDL_Event> after = hold.take_after_frame();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].type, SDL_KEYUP);
  EXPECT_EQ(after[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
  // Once a frame has passed, the same release is not held again.
  EXPECT_FALSE(hold.hold(after[0]));
  EXPECT_TRUE(hold.take_after_frame().empty());
}

SDL_Event button_event_of(Uint32 type) {
  SDL_Event ev{};
  ev.type = type;
  ev.button.button = SDL_BUTTON_LEFT;
  return ev;
}

// A double click whose four events all came between two frames: frame after
// frame the window sees the button down, up, down, up, so both clicks count.
TEST(InputReleaseHold, ADoubleClickBetweenTwoFramesReachesFourFrames) {
  InputReleaseHold hold;
  std::vector<SDL_Event> arriving = {button_event_of(SDL_MOUSEBUTTONDOWN), button_event_of(SDL_MOUSEBUTTONUP),
                                     button_event_of(SDL_MOUSEBUTTONDOWN), button_event_of(SDL_MOUSEBUTTONUP)};
  std::vector<std::vector<Uint32>> frames;
  for (int frame = 0; frame < 6 && !arriving.empty(); ++frame) {
    frames.emplace_back();
    for (const SDL_Event& ev : arriving)
      if (!hold.hold(ev)) frames.back().push_back(ev.type);
    arriving = hold.take_after_frame();
  }
  const std::vector<std::vector<Uint32>> want = {
      {SDL_MOUSEBUTTONDOWN}, {SDL_MOUSEBUTTONUP}, {SDL_MOUSEBUTTONDOWN}, {SDL_MOUSEBUTTONUP}};
  EXPECT_EQ(frames, want);
}

// Ctrl+A as a fast hand or xdotool types it: Ctrl down, A down, Ctrl up,
// A up, all between two frames or with Ctrl alone seen first. Some frame
// must see A down with Ctrl still down, or the field gets a plain A.
TEST(InputReleaseHold, AChordLetGoFastIsSeenWholeInOneFrame) {
  const SDL_Event ctrl_down = key_event_of(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
  const SDL_Event a_down = key_event_of(SDL_KEYDOWN, SDL_SCANCODE_A);
  const SDL_Event ctrl_up = key_event_of(SDL_KEYUP, SDL_SCANCODE_LCTRL);
  const SDL_Event a_up = key_event_of(SDL_KEYUP, SDL_SCANCODE_A);
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_Event>> arriving;  // per frame
  };
  const Case cases[] = {
      {"one burst", {{ctrl_down, a_down, ctrl_up, a_up}}},
      {"ctrl seen first", {{ctrl_down}, {a_down, ctrl_up, a_up}}},
      {"released in press order", {{ctrl_down}, {a_down, a_up, ctrl_up}}},
  };
  for (const Case& c : cases) {
    InputReleaseHold hold;
    std::map<int, bool> down;
    bool chord_seen = false;
    std::vector<SDL_Event> held;
    for (size_t frame = 0; frame < 8; ++frame) {
      std::vector<SDL_Event> events = held;
      if (frame < c.arriving.size()) events.insert(events.end(), c.arriving[frame].begin(), c.arriving[frame].end());
      for (const SDL_Event& ev : events)
        if (!hold.hold(ev)) down[ev.key.keysym.scancode] = ev.type == SDL_KEYDOWN;
      chord_seen |= down[SDL_SCANCODE_A] && down[SDL_SCANCODE_LCTRL];
      held = hold.take_after_frame();
    }
    EXPECT_TRUE(chord_seen) << c.name;
    EXPECT_FALSE(down[SDL_SCANCODE_A] || down[SDL_SCANCODE_LCTRL]) << c.name << ": a key left down";
  }
}

}  // namespace
}  // namespace quillmoor
