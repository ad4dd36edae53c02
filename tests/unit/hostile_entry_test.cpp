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
using testing_support::key;
using testing_support::other;
using testing_support::typed;

namespace {

constexpr Colour kActive{141, 182, 205};
constexpr Colour kErrorOutline{100, 0, 0};

enum class Via { keys, one_event, paste };

struct HostileText {
  const char* name;
  std::string text;
  Via via;
  std::optional<double> result;
};

void PrintTo(const HostileText& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct HostileEntry : GameFixture, ::testing::WithParamInterface<HostileText> {
  std::vector<Colour> outlines;  // the box's top-left corner at each drawing
  std::vector<Colour> right_edge;  // the window's last column on the box's top row
  std::vector<int> widths;         // the entry text's full width at each drawing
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
  ASSERT_GE(outlines.size(), 2u);
  if (!c.result) {
    EXPECT_EQ(outlines[outlines.size() - 2], kErrorOutline);
    EXPECT_EQ(outlines.back(), kActive);
  }
}

const std::string kLongDigits(100000, '1');

INSTANTIATE_TEST_SUITE_P(
    Setup, HostileEntry,
    ::testing::Values(
        HostileText{"inf", "inf", Via::keys, std::nullopt}, HostileText{"nan", "nan", Via::keys, std::nullopt},
        HostileText{"minus_inf", "-inf", Via::keys, std::nullopt},
        HostileText{"hex", "0x10", Via::keys, std::nullopt},
        HostileText{"hex_float", "0x1p3", Via::paste, std::nullopt},
        HostileText{"decimal_comma", "1,5", Via::paste, std::nullopt},
        HostileText{"underflow_to_zero", "1e-400", Via::keys, std::nullopt},
        HostileText{"denormal", "4.9e-324", Via::keys, std::nullopt},
        HostileText{"huge_exponent", "1e99999999999999999999", Via::keys, std::nullopt},
        HostileText{"number_then_ten_thousand_blanks", "1.5" + std::string(10000, ' '), Via::one_event, 1.5},
        HostileText{"blanks_all_through", repeat(" ", 5000) + "2" + repeat(" ", 5000), Via::paste, 2.0},
        HostileText{"nul_typed", std::string("1\0", 2), Via::one_event, std::nullopt},
        HostileText{"nuls_pasted_between_digits", std::string("\0" "1\0.\0" "5\0", 7), Via::paste, 1.5},
        HostileText{"invalid_utf8_typed", "\xff\xfe" "1", Via::one_event, std::nullopt},
        HostileText{"stray_continuation_bytes", "1" + std::string(20000, '\x80'), Via::one_event, std::nullopt},
        HostileText{"invalid_utf8_pasted", "\xc0\xaf", Via::paste, std::nullopt},
        HostileText{"tab", "1\t", Via::paste, std::nullopt},
        HostileText{"no_break_space", "1\u00a0", Via::paste, std::nullopt},
        HostileText{"fullwidth_digit", "\uff12", Via::paste, std::nullopt},
        HostileText{"hundred_thousand_digits", kLongDigits, Via::paste, std::nullopt},
        HostileText{"hundred_thousand_digits_after_a_point", "0." + kLongDigits, Via::paste, 1.0 / 9},
        HostileText{"hundred_thousand_wide_letters", std::string(100000, 'W'), Via::paste, std::nullopt},
        HostileText{"emoji_without_glyphs", repeat("\U0001F600", 25000), Via::paste, std::nullopt},
        HostileText{"combining_marks", "1" + repeat("\u0301", 20000), Via::paste, std::nullopt},
        HostileText{"right_to_left", repeat("\u05d0", 30000), Via::one_event, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Labels of texts far wider than the window are rendered only as far as can
// be seen, whatever bytes the text holds.
struct WideLabel {
  const char* name;
  std::string text;
};

void PrintTo(const WideLabel& c, std::ostream* os) { *os << c.name; }

class WideLabels : public ::testing::TestWithParam<WideLabel> {};

TEST_P(WideLabels, RenderedOnlyAsFarAsCanBeSeen) {
  const media::Label label = media::set_text(GetParam().text, 225, 455, 62, Colour{100, 100, 100});
  EXPECT_GT(label.full_width, media::kMaxRenderWidth);
  ASSERT_TRUE(label.img);
  EXPECT_LE(label.img->width(), media::kMaxRenderWidth + 100);
  EXPECT_GE(label.img->width(), media::kMaxRenderWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Label, WideLabels,
    ::testing::Values(WideLabel{"digits", std::string(100000, '8')}, WideLabel{"blanks", std::string(10000, ' ')},
                      WideLabel{"stray_continuation_bytes", "1" + std::string(20000, '\x80')},
                      WideLabel{"lead_bytes_cut_short", repeat("\xe2\x82", 5000)},
                      WideLabel{"five_byte_forms", repeat("\xf8\x88\x80\x80\x80", 3000)},
                      WideLabel{"mixed_valid_and_invalid", repeat("8\xff\xc3\xa9\x80", 5000)}),
    [](const auto& p) { return std::string(p.param.name); });

struct WideEntry : GameFixture {};

TEST_F(WideEntry, TextWiderThanAnySurfaceRunsTheBoxPastTheWindow) {
  pick();
  const std::string wide(100000, 'W');
  const media::Label label = media::set_text(wide, 225, 455, 62, Colour{100, 100, 100});
  ASSERT_GT(label.full_width, 16384);  // wider than SDL makes a surface
  ASSERT_TRUE(label.img);
  EXPECT_LE(label.img->width(), media::kMaxRenderWidth + 100);
  pf.clipboard = wide;
  std::vector<Colour> right;
  pf.on_present = [&](SDL_Surface*) { right.push_back(at(899, 450)); };
  pf.batches = {{click(300, 480), key(SDLK_v, "", KMOD_LCTRL)}, {other()}};
  EXPECT_THROW((void)mainMenu(g, win()), CloseRequested);
  ASSERT_FALSE(right.empty());
  EXPECT_EQ(right.back(), kActive);  // the outline's top edge reaches the window's last column
}

}  // namespace
