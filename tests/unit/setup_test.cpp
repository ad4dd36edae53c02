#include <algorithm>
#include <ostream>
#include <cstdio>
#include <filesystem>

#include "media/text.h"

#include "support/game_fixture.h"

using media::Colour;
using testing_support::click;
using testing_support::Event;
using testing_support::GameFixture;
using testing_support::kActive;
using testing_support::kErrorOutline;
using testing_support::kGrey;
using testing_support::kPassive;
using testing_support::kPlaceholder;
using testing_support::key;
using testing_support::other;
using testing_support::typed;

namespace {

// What one presented drawing of the setup screen showed.
struct Shot {
  Colour outline;      // top-left corner of the entry box
  int box_right = 0;   // the outline's right edge (last outline pixel + 1), found on row 480
  bool error_lines = false;
  bool hint = false;   // hint-grey pixels inside the box
  bool preview_placeholder = false;
  Colour preview;
};

struct Setup : GameFixture {
  std::vector<Shot> shots;
  Setup() {
    pf.on_present = [this](SDL_Surface*) { shots.push_back(shoot()); };
  }
  // Pick as the dialog would, leaving only the setup screen's drawings in shots.
  void choose(const std::string& path = "runner.png") {
    pick(path);
    shots.clear();
  }
  Shot shoot() {
    Shot s;
    s.outline = at(220, 450);
    for (int x = 899; x >= 220; --x)
      if (at(x, 480) == s.outline) {
        s.box_right = x + 1;
        break;
      }
    s.error_lines = count({200, 522, 500, 70}, [](Colour c) { return c.r > 120 && c.g < 60 && c.b < 60; }) > 50;
    s.hint = count({225, 455, 300, 60}, [](Colour c) { return c == Colour{200, 200, 200}; }) > 20;
    s.preview = at(150, 200);
    s.preview_placeholder = s.preview == kPlaceholder;
    return s;
  }
  std::optional<double> run(std::vector<std::vector<Event>> batches) {
    for (auto& b : batches) pf.batches.push_back(std::move(b));
    try {
      return mainMenu(g, win());
    } catch (const CloseRequested&) {
      return std::nullopt;  // the script ran out
    }
  }
  std::vector<Event> activate() { return {click(300, 480)}; }
  std::vector<Event> text(const std::string& t) {
    std::vector<Event> b;
    for (char c : t) b.push_back(typed(c));
    return b;
  }
};

TEST_F(Setup, ReturnsTheTypedFactorOnceAPictureIsChosen) {
  choose();
  EXPECT_EQ(run({activate(), text("1.5"), {key(SDLK_RETURN)}}), 1.5);
  EXPECT_EQ(g.img_dir, "runner.png");
  EXPECT_TRUE(pf.sleeps.empty());
  EXPECT_EQ(pf.frame_rates, std::vector<int>(4, 60));  // a 60 Hz wait after each drawing: the click, "1", ".", "5"
}

struct EntryCase {
  const char* typed;
  std::optional<double> result;
  friend std::ostream& operator<<(std::ostream& o, const EntryCase& c) { return o << '"' << c.typed << '"'; }
};

class Entries : public Setup, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entries, AcceptedOrRefusedWithTheErrorScreen) {
  choose();
  const std::optional<double> r = run({activate(), text(GetParam().typed), {key(SDLK_RETURN)}});
  EXPECT_EQ(r, GetParam().result) << GetParam().typed;
  EXPECT_EQ(pf.sleeps.size(), r ? 0u : 1u);
}

// The grammar and the sizes a factor may give have their own tables
// (entry_text_test, picture_test); here, what the screen adds: blanks taken out
// before the grammar, the grammar rather than strtod (which takes "0x10"), an
// empty box, and numbers refused because they give no runner of this picture
// (40 x 60; 4096 x 4096 pixels at most: 83 fits, 84 does not).
INSTANTIATE_TEST_SUITE_P(
    Setup, Entries,
    ::testing::Values(EntryCase{"1.5", 1.5}, EntryCase{"  1 . 5  ", 1.5}, EntryCase{"1,5", std::nullopt},
                      EntryCase{"0x10", std::nullopt}, EntryCase{"", std::nullopt}, EntryCase{"0", std::nullopt},
                      EntryCase{"-1", std::nullopt}, EntryCase{"1e999", std::nullopt}, EntryCase{"0.01", std::nullopt},
                      EntryCase{"103", std::nullopt}, EntryCase{"84", std::nullopt}, EntryCase{"83", 83.0}));

struct PickCase {
  const char* name;
  const char* path;  // as the dialog answers
  friend std::ostream& operator<<(std::ostream& o, const PickCase& c) { return o << c.name; }
};

class RefusedPicks : public Setup, public ::testing::WithParamInterface<PickCase> {};

TEST_P(RefusedPicks, ValidNumberStillShowsTheErrorScreen) {
  if (std::string(GetParam().path) == "RUNNER.PNG") testing_support::write_png("RUNNER.PNG", 40, 60, {255, 0, 255});
  if (std::string(GetParam().path) == "text.png") std::fclose(std::fopen("text.png", "w"));
  if (std::string(GetParam().path) == "runnerpng") testing_support::write_png("runnerpng", 40, 60, {255, 0, 255});
  choose(GetParam().path);
  EXPECT_TRUE(g.p_img.width() == 200 && g.p_img.height() == 200);
  EXPECT_EQ(run({activate(), text("2"), {key(SDLK_RETURN)}}), std::nullopt) << GetParam().name;
  ASSERT_EQ(pf.sleeps, std::vector<int>{3}) << GetParam().name;
  EXPECT_TRUE(shots.back().preview_placeholder) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Setup, RefusedPicks,
                         ::testing::Values(PickCase{"cancelled", ""}, PickCase{"capitals only", "RUNNER.PNG"},
                                           PickCase{"not a picture", "text.png"}, PickCase{"gone", "nowhere.png"},
                                           PickCase{"png without the dot", "runnerpng"}));

TEST_F(Setup, NoPictureYetShowsTheErrorScreenThenAnActiveEmptyBox) {
  EXPECT_EQ(run({activate(), text("2"), {key(SDLK_RETURN)}, {typed('7')}}), std::nullopt);
  ASSERT_EQ(pf.sleeps, std::vector<int>{3});
  // click, "2", the error screen, Return's own drawing, then "7".
  ASSERT_EQ(shots.size(), 5u);
  const Shot& error = shots[2];
  EXPECT_EQ(error.outline, kErrorOutline);
  EXPECT_TRUE(error.error_lines);
  EXPECT_TRUE(error.hint);
  const Shot& after = shots[3];
  EXPECT_EQ(after.outline, kActive);
  EXPECT_FALSE(after.error_lines);
  EXPECT_FALSE(after.hint);
  EXPECT_EQ(after.box_right, 220 + 470);
  EXPECT_EQ(count({225, 455, 300, 60}, [](Colour c) { return c == Colour{100, 100, 100}; }) > 20, true);  // the 7
}

// The words beneath the box, as a player reads them, pixel for pixel: the
// error screen's three red lines, and after it the normal drawing's "Press
// enter to continue." alone. (The hint's commas reach down there too.)
TEST_F(Setup, TheWordsBeneathTheBoxAreTheScreensOwn) {
  struct Words {
    const char* text;
    int x, y, size;
    Colour colour;
  };
  struct Case {
    const char* screen;
    std::size_t present;  // which drawing of the script below
    std::vector<Words> words;
  };
  constexpr Colour kRed{175, 0, 0}, kLabel{100, 100, 100};
  const Case cases[] = {
      {"the error screen",
       2,
       {{"0.1, 0.2, 2, 3 etc", 225, 455, 62, Colour{200, 200, 200}},
        {"Error, check that:", 353, 522, 20, kRed},
        {"- You have written a number with dots for commas", 200, 545, 20, kRed},
        {"- You have selected a .png file", 300, 565, 20, kRed}}},
      {"the normal drawing after it", 3, {{"Press enter to continue.", 350, 530, 20, kLabel}}},
  };
  constexpr int kBeneath = 521;  // the first row below the box's outline
  std::vector<media::SurfacePtr> drawn;
  pf.on_present = [&](SDL_Surface* s) {
    drawn.push_back(testing_support::window_surface());
    SDL_BlitSurface(s, nullptr, drawn.back().get(), nullptr);
  };
  // click, "2", Return: the error screen, Return's own drawing.
  EXPECT_EQ(run({activate(), text("2"), {key(SDLK_RETURN)}}), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    ASSERT_LT(c.present, drawn.size());
    media::SurfacePtr want = testing_support::window_surface();
    media::fill(want.get(), kGrey);
    for (const Words& w : c.words) media::draw_label(want.get(), media::set_text(w.text, w.x, w.y, w.size, w.colour));
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = kBeneath; y < 600; ++y)
      for (int x = 0; x < 900; ++x)
        if (media::pixel_at(drawn[c.present].get(), x, y) != media::pixel_at(want.get(), x, y) && differ++ == 0) {
          first_x = x;
          first_y = y;
        }
    EXPECT_EQ(differ, 0) << "pixels unlike the screen's own words, the first at " << first_x << "," << first_y;
  }
}

// A touch screen's keyboard comes up for a tap on the box only if the platform
// knows where the box is before the game has seen the tap.
TEST_F(Setup, TellsItsPlatformWhereTheBoxIsUntilPlayStarts) {
  choose();
  // Text wide enough to widen the box, taken back, then a factor.
  std::vector<Event> back(15, key(SDLK_BACKSPACE));
  EXPECT_EQ(run({activate(), text("222222222222222"), back, text("2"), {key(SDLK_RETURN)}}), 2.0);
  ASSERT_EQ(pf.text_boxes.size(), shots.size() + 1);
  bool widened = false;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    ASSERT_TRUE(pf.text_boxes[i].has_value()) << "drawing " << i;
    const media::Rect r = *pf.text_boxes[i];
    EXPECT_EQ(r.x, 220);
    EXPECT_EQ(r.y, 450);
    EXPECT_EQ(r.h, 70);
    widened = widened || r.w > 470;
  }
  // The box that a press is tested against next: wider with the long text, 470 again with "2".
  EXPECT_TRUE(widened);
  EXPECT_EQ(pf.text_boxes[shots.size() - 1]->w, 470);
  EXPECT_FALSE(pf.text_boxes.back().has_value()) << "play began with the box still told";
}

TEST_F(Setup, KeysOnAPassiveBoxChangeNothing) {
  choose();
  EXPECT_EQ(run({text("2"), {key(SDLK_RETURN)}, {click(10, 10)}, text("3"), {key(SDLK_RETURN)}}), std::nullopt);
  EXPECT_TRUE(pf.sleeps.empty());
  EXPECT_EQ(shots.back().outline, kPassive);
  EXPECT_TRUE(shots.back().hint);  // still empty
  EXPECT_EQ(run({activate(), text("3"), {key(SDLK_RETURN)}}), 3.0);
}

TEST_F(Setup, APassiveBoxKeepsItsTextWithoutTheHint) {
  choose();
  // click, "3", the click away, then "4" and Return on the passive box.
  EXPECT_EQ(run({activate(), text("3"), {click(10, 10)}, text("4"), {key(SDLK_RETURN)}, activate(), {key(SDLK_RETURN)}}),
            3.0);
  ASSERT_EQ(shots.size(), 6u);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(shots[i].outline, kPassive) << i;
    EXPECT_FALSE(shots[i].hint) << i;
  }
}

TEST_F(Setup, BackspaceAndKeypadEnter) {
  choose();
  // Keypad Enter neither confirms nor types: the "5" after it still counts.
  EXPECT_EQ(run({activate(), {key(SDLK_BACKSPACE), key(SDLK_BACKSPACE)}, text("25"), {key(SDLK_BACKSPACE)},
                 {key(SDLK_KP_ENTER)}, text("5"), {key(SDLK_RETURN)}}),
            25.0);
  EXPECT_TRUE(pf.sleeps.empty());
}

struct PasteCase {
  const char* name;
  std::optional<std::string> clipboard;
  std::uint16_t mod;
  std::optional<double> result;  // after typing "9", pasting, Return
  friend std::ostream& operator<<(std::ostream& o, const PasteCase& c) { return o << c.name; }
};

class Paste : public Setup, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(Paste, CtrlVReplacesTheWholeText) {
  choose();
  pf.clipboard = GetParam().clipboard;
  EXPECT_EQ(run({activate(), text("9"), {key(SDLK_v, "", GetParam().mod)}, {key(SDLK_RETURN)}}), GetParam().result)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Setup, Paste,
    ::testing::Values(PasteCase{"left ctrl", "2", KMOD_LCTRL, 2.0}, PasteCase{"right ctrl", "2", KMOD_RCTRL, 2.0},
                      PasteCase{"ctrl with shift", "2", KMOD_LCTRL | KMOD_LSHIFT, 2.0},
                      PasteCase{"NUL inside a number", std::string("1\0.5", 4), KMOD_LCTRL, 1.5},
                      PasteCase{"blanks around", "  0.5 ", KMOD_LCTRL, 0.5},
                      PasteCase{"no such content keeps the text", std::nullopt, KMOD_LCTRL, 9.0},
                      PasteCase{"empty content clears the text", "", KMOD_LCTRL, std::nullopt},
                      PasteCase{"invalid UTF-8 keeps the text", "\xff\xfe", KMOD_LCTRL, 9.0},
                      PasteCase{"v without ctrl types nothing more", "2", 0, 9.0}));

SDL_Event raw_key(SDL_Keycode k) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = k;
  return e;
}
SDL_Event raw_text(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
  return e;
}

struct CommitCase {
  const char* name;
  std::vector<std::vector<SDL_Event>> raw;  // batches of SDL's events, after a click into the box
  std::optional<double> result;
  friend std::ostream& operator<<(std::ostream& o, const CommitCase& c) { return o << c.name; }
};

class CommittedText : public Setup, public ::testing::WithParamInterface<CommitCase> {};

// An input method's text that SDL reports right after a Return or a
// Backspace, as the media layer translates SDL's events: none of it is lost.
TEST_P(CommittedText, RightAfterReturnOrBackspaceIsTyped) {
  choose();
  std::vector<std::vector<Event>> batches{activate()};
  for (const std::vector<SDL_Event>& raw : GetParam().raw) batches.push_back(media::translate(raw));
  EXPECT_EQ(run(batches), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Setup, CommittedText,
    ::testing::Values(
        CommitCase{"after_Backspace",
                   {{raw_key(SDLK_1), raw_text("1"), raw_key(SDLK_2), raw_text("2"), raw_key(SDLK_BACKSPACE),
                     raw_text("5"), raw_key(SDLK_RETURN)}},
                   15.0},
        // A refused Return empties the box; what came after it is typed into the empty box.
        CommitCase{"after_a_refused_Return", {{raw_key(SDLK_RETURN), raw_text("3")}, {raw_key(SDLK_RETURN)}}, 3.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Setup, PasteReplacesWhatTheKeyTyped) {
  choose();
  pf.clipboard = "3";
  EXPECT_EQ(run({activate(), {key(SDLK_v, "v", KMOD_LCTRL)}, {key(SDLK_RETURN)}}), 3.0);
}

TEST_F(Setup, PasteOnlyWhileActive) {
  choose();
  pf.clipboard = "2";
  EXPECT_EQ(run({{key(SDLK_v, "", KMOD_LCTRL)}}), std::nullopt);
  EXPECT_EQ(pf.pastes, 0);
}

// The setup screen draws five labels or so at each pass; once drawn, they are
// rendered again only when their text changes: the box's text as it is typed.
TEST_F(Setup, LabelsAreRenderedOnlyWhenTheirTextChanges) {
  media::shutdown_text();  // none of the labels that tests before this one made
  choose();
  std::vector<long> rendered;
  pf.on_present = [&](SDL_Surface*) { rendered.push_back(media::labels_rendered()); };
  const long start = media::labels_rendered();
  ASSERT_TRUE(run({{other()}, {other()}, activate(), {other()}, {typed('2')}, {other()}, {other()}, {key(SDLK_RETURN)}}));
  // Each pass: how many labels it rendered.
  std::vector<long> per_pass;
  for (std::size_t i = 0; i < rendered.size(); ++i) per_pass.push_back(rendered[i] - (i ? rendered[i - 1] : start));
  ASSERT_GE(per_pass.size(), 7u);
  // The first pass renders them.
  EXPECT_GE(per_pass[0], 4) << ::testing::PrintToString(per_pass);
  const std::vector<long> later(per_pass.begin() + 1, per_pass.end());
  // Only the pass after "2" was typed renders: the box's new text.
  EXPECT_EQ(std::count(later.begin(), later.end(), 1), 1) << ::testing::PrintToString(per_pass);
  EXPECT_EQ(std::count(later.begin(), later.end(), 0), static_cast<long>(later.size()) - 1)
      << ::testing::PrintToString(per_pass);
}

TEST_F(Setup, BoxWidthIs300AtFirstThenFollowsTheText) {
  choose();
  const std::string wide(16, '8');
  (void)run({{other(), other()}, activate(), text(wide), {key(SDLK_BACKSPACE)}, {other()}});
  ASSERT_GE(shots.size(), 5u);
  EXPECT_EQ(shots[0].box_right, 220 + 300);
  EXPECT_EQ(shots[1].box_right, 220 + 470);
  const int full = media::set_text(wide, 0, 0, 62, Colour{100, 100, 100}).full_width;
  const int less = media::set_text(wide.substr(1), 0, 0, 62, Colour{100, 100, 100}).full_width;
  ASSERT_GT(less + 10, 470);
  const Shot& after_full = shots[shots.size() - 2];  // drawn after the width was set by the full text
  EXPECT_EQ(after_full.box_right, 220 + full + 10);
  EXPECT_EQ(shots.back().box_right, 220 + less + 10);
}

TEST_F(Setup, ClickInTheWiderBoxCountsAtOnce) {
  choose();
  // The first drawing leaves the box 470 wide, so x 600 is inside from the second event on.
  EXPECT_EQ(run({{other(), click(600, 460)}, text("4"), {key(SDLK_RETURN)}}), 4.0);
}

TEST_F(Setup, FirstClickOnlyUsesThe300PixelBox) {
  choose();
  EXPECT_EQ(run({{click(600, 460)}, text("4"), {key(SDLK_RETURN)}}), std::nullopt);
  EXPECT_EQ(shots.back().outline, kPassive);
}

TEST_F(Setup, EventsAfterAnAcceptedReturnAreDropped) {
  choose();
  pf.batches.push_back({click(300, 480), typed('2'), key(SDLK_RETURN), typed('5'), click(10, 10)});
  pf.batches.push_back({typed('9')});
  const int before = pf.presents;
  EXPECT_EQ(mainMenu(g, win()), 2.0);
  EXPECT_EQ(pf.presents - before, 2);  // the click and the "2"
  EXPECT_EQ(pf.batches.size(), 1u);    // the next batch is untouched
}

TEST_F(Setup, ErrorScreenRefusesAgainUntilANumberComes) {
  choose();
  EXPECT_EQ(run({activate(), text("1,5"), {key(SDLK_RETURN)}, text("1.5"), {key(SDLK_RETURN)}}), 1.5);
  EXPECT_EQ(pf.sleeps, std::vector<int>{3});
}

TEST_F(Setup, ComingBackKeepsThePreviewAndPath) {
  choose();
  EXPECT_EQ(run({activate(), text("1"), {key(SDLK_RETURN)}}), 1.0);
  shots.clear();
  EXPECT_EQ(run({{other()}, activate(), text("2"), {key(SDLK_RETURN)}}), 2.0);
  EXPECT_EQ(shots[0].preview, testing_support::kRunnerColour);
  EXPECT_EQ(shots[0].box_right, 220 + 300);  // the box starts afresh
  EXPECT_EQ(pf.dialogs, 1);
}

struct Picker : Setup {
  // Click the image-choice button (55..235 x 310..378 at factor 0.4 of the test picture: 160 x 60).
  std::vector<Event> press_button() {
    pf.pointer = {100, 330, SDL_BUTTON_LMASK};
    return {click(100, 330)};
  }
};

TEST_F(Picker, PromptScreenThenPreviewOfTheChosenPicture) {
  pf.dialog_answers = {"runner.png"};
  (void)run({press_button(), {other()}});
  ASSERT_EQ(pf.dialogs, 1);
  ASSERT_GE(shots.size(), 3u);
  // The prompt screen: grey with the logo, no preview.
  EXPECT_EQ(shots[0].preview, kGrey);
  // The drawing that ran the picker shows the prompt screen with the box over it.
  EXPECT_EQ(shots[1].preview, kGrey);
  EXPECT_EQ(shots[1].outline, kPassive);
  // From the next drawing on: the preview, stretched to 200 x 200.
  EXPECT_EQ(shots[2].preview, testing_support::kRunnerColour);
  EXPECT_EQ(at(50, 100), testing_support::kRunnerColour);
  EXPECT_EQ(at(249, 299), testing_support::kRunnerColour);
  EXPECT_EQ(at(250, 150), kGrey);
  EXPECT_EQ(g.img_dir, "runner.png");
  EXPECT_EQ(pf.pictures_from, std::vector<std::string>{"runner.png"});
}

TEST_F(Picker, PngOnlyInTheFolderNamePasses) {
  std::filesystem::create_directory("pics.png");
  testing_support::write_png("pics.png/runner", 30, 30, {255, 0, 255});
  pf.dialog_answers = {"pics.png/runner"};
  (void)run({press_button()});
  EXPECT_EQ(g.img_dir, "pics.png/runner");
  EXPECT_EQ(g.p_img.width(), 200);
  EXPECT_EQ(media::pixel_at(g.p_img.surface(), 199, 199), testing_support::kRunnerColour);
}

TEST_F(Picker, CancelAfterAGoodChoiceGivesThePlaceholderAndNoPath) {
  pf.dialog_answers = {"runner.png", ""};
  (void)run({press_button(), {other()}});
  pf.pointer = {};
  (void)g.selectIMG_button->draw(win());  // a drawing sees the button up: the latch clears
  (void)run({press_button(), {other()}});
  EXPECT_EQ(pf.dialogs, 2);
  EXPECT_EQ(g.img_dir, "");
  // The platform hears that the picture comes from no file now.
  EXPECT_EQ(pf.pictures_from, (std::vector<std::string>{"runner.png", ""}));
  EXPECT_TRUE(shots.back().preview_placeholder);
}

TEST_F(Picker, CapitalsOnlyPathIsReturnedWithThePlaceholder) {
  testing_support::write_png("SHOUT.PNG", 10, 10, {255, 0, 255});
  pf.dialog_answers = {"SHOUT.PNG"};
  (void)run({press_button(), {other()}});
  EXPECT_EQ(g.img_dir, "SHOUT.PNG");
  EXPECT_TRUE(shots.back().preview_placeholder);
}

}  // namespace
