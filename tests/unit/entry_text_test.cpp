#include <ostream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "entry_text.h"
#include "media/utf8.h"

namespace {

struct NumberCase {
  const char* text;
  bool is_number;
  double value;
  friend std::ostream& operator<<(std::ostream& o, const NumberCase& c) { return o << '"' << c.text << '"'; }
};

class NumberGrammar : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberGrammar, AcceptsPlainDecimalsOnly) {
  const NumberCase& c = GetParam();
  const std::optional<double> v = parse_number(remove_blanks(c.text));
  ASSERT_EQ(v.has_value(), c.is_number) << '"' << c.text << '"';
  if (c.is_number) {
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EntryText, NumberGrammar,
    ::testing::Values(NumberCase{"2", true, 2}, NumberCase{"2.", true, 2}, NumberCase{".5", true, 0.5},
                      NumberCase{"0.25", true, 0.25}, NumberCase{"+1.5", true, 1.5}, NumberCase{"-3", true, -3},
                      NumberCase{"1e0", true, 1}, NumberCase{"1E+2", true, 100}, NumberCase{"2.5e-1", true, 0.25},
                      NumberCase{" 1 . 5 ", true, 1.5}, NumberCase{"1,5", false, 0}, NumberCase{"1.2.3", false, 0},
                      NumberCase{"1e", false, 0}, NumberCase{"e5", false, 0}, NumberCase{".", false, 0},
                      NumberCase{"+", false, 0}, NumberCase{"0x10", false, 0}, NumberCase{"inf", false, 0},
                      NumberCase{"nan", false, 0}, NumberCase{"", false, 0}, NumberCase{"     ", false, 0},
                      NumberCase{"\t1", false, 0}, NumberCase{"1\n", false, 0}, NumberCase{"1_000", false, 0},
                      NumberCase{"١", false, 0}, NumberCase{"--1", false, 0}, NumberCase{"1e+-2", false, 0},
                      // What strtod alone would take, or what looks like a number to a person.
                      NumberCase{"Infinity", false, 0}, NumberCase{"-nan", false, 0}, NumberCase{"0x1p3", false, 0},
                      NumberCase{"1\xc2\xa0", false, 0}, NumberCase{"\xef\xbc\x92", false, 0},
                      NumberCase{"1 e 5", true, 1e5}, NumberCase{"4.9e-324", true, 4.9e-324},
                      NumberCase{"1e99999999999999999999", true, HUGE_VAL}, NumberCase{"-inf", false, 0},
                      NumberCase{"abc", false, 0}, NumberCase{"0", true, 0}, NumberCase{"1\t", false, 0},
                      NumberCase{"\xff\xfe" "1", false, 0}));

TEST(NumberGrammarRange, OverflowIsInfiniteAndUnderflowIsZero) {
  EXPECT_TRUE(std::isinf(*parse_number("1e999")));
  EXPECT_EQ(*parse_number("1e-999"), 0.0);
  EXPECT_EQ(*parse_number("1e308"), 1e308);
}

TEST(NumberGrammarRange, LongTexts) {
  EXPECT_EQ(parse_number(remove_blanks("1.5" + std::string(10000, ' '))), 1.5);
  EXPECT_EQ(parse_number(remove_blanks(std::string(5000, ' ') + "2" + std::string(5000, ' '))), 2.0);
  const std::string ones(100000, '1');
  EXPECT_TRUE(std::isinf(*parse_number(ones)));
  EXPECT_DOUBLE_EQ(*parse_number("0." + ones), 1.0 / 9);
  EXPECT_FALSE(parse_number(std::string("1\0", 2)).has_value());
}

TEST(Paste, DecodesUtf8AndDropsNuls) {
  EXPECT_EQ(decode_paste(std::string("1\0.5", 4)), "1.5");
  EXPECT_EQ(decode_paste(std::string("\0" "1\0.\0" "5\0", 7)), "1.5");
  EXPECT_EQ(decode_paste("2"), "2");
  EXPECT_EQ(decode_paste("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(decode_paste(std::string("\0\0", 2)), "");
  EXPECT_EQ(decode_paste(""), "");  // empty content: the text becomes empty
}

TEST(Paste, NothingForInvalidUtf8) {
  const char* invalid[] = {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ab\x80",
                           "\xf0\x80\x80\xb1"};  // '1' in four bytes
  for (const char* b : invalid) EXPECT_FALSE(decode_paste(b).has_value()) << b;
}

// The one decoder: what the paste check refuses, and what a Windows path
// carries (a lone surrogate in three bytes) only when asked to.
TEST(Utf8, DecodesEachFormAndSurrogatesOnlyWhenAsked) {
  using media::utf8::Surrogates;
  struct Case {
    const char* bytes;
    char32_t refused_cp;  // as strict UTF-8 (0: no character)
    std::size_t refused_len;
    char32_t accepted_cp;  // with surrogates carried
    std::size_t accepted_len;
  };
  const Case cases[] = {
      {"\x7f", 0x7F, 1, 0x7F, 1},
      {"\xc3\xa9", 0xE9, 2, 0xE9, 2},
      {"\xef\xbf\xbd", 0xFFFD, 3, 0xFFFD, 3},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, 0x10FFFF, 4},
      {"\xed\xa0\x80", 0, 0, 0xD800, 3},        // a lone high surrogate
      {"\xed\xbf\xbf", 0, 0, 0xDFFF, 3},        // a lone low surrogate
      {"\xed\x9f\xbf", 0xD7FF, 3, 0xD7FF, 3},   // just below them
      {"\xf0\x90\x80\x80", 0x10000, 4, 0x10000, 4},  // the first of four bytes
      {"\xc1\xbf", 0, 0, 0, 0},               // overlong in two bytes, either way
      {"\xe0\x9f\xbf", 0, 0, 0, 0},            // in three
      {"\xf0\x8f\xbf\xbf", 0, 0, 0, 0},        // in four: U+FFFF
      {"\xf0\x80\x80\xaf", 0, 0, 0, 0},        // in four: '/'
      {"\xf0\x8d\xa0\x80", 0, 0, 0, 0},        // in four: a surrogate, even when carried
      {"\xf4\x90\x80\x80", 0, 0, 0, 0},        // past U+10FFFF
      {"\xe2\x82", 0, 0, 0, 0},                // cut short
      {"\xf8\x88\x80\x80\x80", 0, 0, 0, 0},    // five bytes
  };
  for (const Case& c : cases) {
    const media::utf8::Decoded strict = media::utf8::decode(c.bytes, 0);
    const media::utf8::Decoded carried = media::utf8::decode(c.bytes, 0, Surrogates::accept);
    EXPECT_EQ(strict.length, c.refused_len) << c.bytes;
    if (c.refused_len) {
      EXPECT_EQ(strict.code_point, c.refused_cp) << c.bytes;
    }
    EXPECT_EQ(carried.length, c.accepted_len) << c.bytes;
    if (c.accepted_len) {
      EXPECT_EQ(carried.code_point, c.accepted_cp) << c.bytes;
    }
    EXPECT_EQ(media::utf8::valid(c.bytes, Surrogates::accept), c.accepted_len == std::strlen(c.bytes)) << c.bytes;
  }
  // A sequence cut short by the end of the text, though more bytes follow in memory.
  EXPECT_EQ(media::utf8::decode(std::string_view("\xe2\x82\xac", 2), 0).length, 0u);
  EXPECT_FALSE(media::utf8::valid(std::string_view("1\xf0\x9f\x98\x80", 4)));
  // Encoding gives back the same bytes, surrogates in their three-byte form.
  for (char32_t cp : {U'\x41', U'\xE9', U'\xD800', U'\xFFFD', U'\x1F600', U'\x10FFFF'}) {
    std::string out;
    media::utf8::append(out, cp);
    const media::utf8::Decoded d = media::utf8::decode(out, 0, Surrogates::accept);
    EXPECT_EQ(d.code_point, cp);
    EXPECT_EQ(d.length, out.size());
  }
}

TEST(Backspace, RemovesOneWholeCharacter) {
  std::string t = "1\xc3\xa9";
  pop_last_char(t);
  EXPECT_EQ(t, "1");
  pop_last_char(t);
  EXPECT_EQ(t, "");
  pop_last_char(t);
  EXPECT_EQ(t, "");
  t = "\xf0\x9f\x98\x80\xf0\x9f\x98\x80";  // two emoji of four bytes each
  pop_last_char(t);
  EXPECT_EQ(t, "\xf0\x9f\x98\x80");
  pop_last_char(t);
  EXPECT_EQ(t, "");
}

}  // namespace
