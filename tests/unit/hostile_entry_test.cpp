// Hostile text in the setup screen's entry box, typed or pasted: the factor is
// accepted only when it is a plain decimal number that gives a runner, every
// other text shows the error screen, and no text, however long or strange,
// stops the screen from drawing.
#include "media/text.h"
#include "support/game_fixture.h"

using media::Colour;
using testing_support::click;
using testing_support::Event;
using testing_support::GameFixture;
using testing_support::kActive;
using testing_support::kErrorOutline;
using testing_support::kGrey;
using testing_support::key;
using testing_support::other;
using testing_support::typed;

namespace {

enum class Via { keys, one_event, paste };

struct HostileText {
  const char* name;
  std::string text;
  Via via;
  std::optional<double> result;
  bool past_window;  // the box, following the text, runs past the window's right edge
};

void PrintTo(const HostileText& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct HostileEntry : GameFixture, ::testing::WithParamInterface<HostileText> {
  std::vector<Colour> outlines;    // the box's top-left corner at each drawing
  std::vector<Colour> right_edge;  // the window's last column on the box's top row
  HostileEntry() {
    pick();
    pf.on_present = [this](SDL_Surface*) {
      outlines.push_back(at(220, 450));
      right_edge.push_back(at(899, 450));
    };
  }
  std::optional<double> enter(const HostileText& c) {
    std::vector<Event> b{click(300, 480)};
    switch (c.via) {
      case Via::keys:
        for (char ch : c.text) b.push_back(typed(ch));
        break;
      case Via::one_event:  // an input method committing the whole text at once
        b.push_back(key(SDLK_UNKNOWN, c.text));
        break;
      case Via::paste:
        pf.clipboard = c.text;
        b.push_back(key(SDLK_v, "", KMOD_LCTRL));
        break;
    }
    pf.batches.push_back(std::move(b));
    pf.batches.push_back({other()});  // one more drawing of what the box holds
    pf.batches.push_back({key(SDLK_RETURN)});
    try {
      return mainMenu(g, win());
    } catch (const CloseRequested&) {
      return std::nullopt;  // refused: the script ran out after the error screen
    }
  }
};

TEST_P(HostileEntry, AcceptedOnlyAsAPlainNumberAndAlwaysDrawn) {
  const HostileText& c = GetParam();
  const std::optional<double> r = enter(c);
  EXPECT_EQ(r, c.result);
  // Refused texts get the error screen once and leave an empty, active box.
  EXPECT_EQ(pf.sleeps.size(), c.result ? 0u : 1u);
  ASSERT_GE(outlines.size(), 3u);
  if (!c.result) {
    EXPECT_EQ(outlines[outlines.size() - 2], kErrorOutline);
    EXPECT_EQ(outlines.back(), kActive);
  }
  // The drawing just before Return (the last one when accepted; before the
  // error screen and Return's own drawing when refused) shows the whole text's box.
  const Colour edge = right_edge[right_edge.size() - (c.result ? 1 : 3)];
  EXPECT_EQ(edge, c.past_window ? kActive : kGrey);
}

// What the grammar, the paste decoder and the label make of such texts is
// pinned in their own tables (entry_text_test, text_test); here each case
// adds a way into the box or a text that the screen must still draw.
INSTANTIATE_TEST_SUITE_P(
    Setup, HostileEntry,
    ::testing::Values(
        HostileText{"number_then_ten_thousand_blanks", "1.5" + std::string(10000, ' '), Via::one_event, 1.5, true},
        HostileText{"blanks_all_through", repeat(" ", 5000) + "2" + repeat(" ", 5000), Via::paste, 2.0, true},
        HostileText{"digits_typed_one_by_one", "12.5", Via::keys, 12.5, false},
        HostileText{"nul_typed", std::string("1\0", 2), Via::one_event, std::nullopt, false},
        HostileText{"invalid_utf8_typed", "\xff\xfe" "1", Via::one_event, std::nullopt, false},
        HostileText{"stray_continuation_bytes", "1" + std::string(20000, '\x80'), Via::one_event, std::nullopt, true},
        HostileText{"hundred_thousand_wide_letters", std::string(100000, 'W'), Via::paste, std::nullopt, true},
        HostileText{"emoji_without_glyphs", repeat("\U0001F600", 25000), Via::paste, std::nullopt, true},
        HostileText{"combining_marks", "1" + repeat("\u0301", 20000), Via::paste, std::nullopt, false},
        HostileText{"right_to_left", repeat("\u05d0", 30000), Via::one_event, std::nullopt, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
