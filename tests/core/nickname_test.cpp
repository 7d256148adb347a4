/*
 * Checks how a nickname is measured and stored, from single code points up to the finished result.
 * The strings below are the building blocks from which the cases assemble emoji sequences, flags
 * and accented letters. One test counts visible characters, one probes the edges of the
 * non-spacing ranges, and the last runs typed names through trimming, the default name and the
 * limit of sixteen. The refusal message quotes the visible count, so the last test relies on the
 * same counting rules as the first.
 */
#include "core/nickname.h"

#include <gtest/gtest.h>

#include <string>

namespace vemora {
namespace {

// Appends the whole piece each time, so a sequence of several code points stays intact. A count of
// zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Code points spelled out, so each case shows what it is made of.
const std::string kZwj = "\u200D";
const std::string kVs16 = "\uFE0F";
const std::string kMan = "\U0001F468", kWoman = "\U0001F469", kGirl = "\U0001F467", kBoy = "\U0001F466";
// Two different tones, so a family can mix them within one sequence.
const std::string kTone2 = "\U0001F3FC", kTone4 = "\U0001F3FE";
const std::string kHeart = "\u2764";
const std::string kThumbsUp = "\U0001F44D";
// Regional indicators show as a flag in pairs, so the order in which they are joined matters.
const std::string kRiC = "\U0001F1E8", kRiN = "\U0001F1F3", kRiJ = "\U0001F1EF", kRiP = "\U0001F1F5";
const std::string kAcute = "\u0301";

// Each case gives a text and the number of characters a reader would see. Three regional
// indicators make 2: the first two pair up and the third stands alone. A leading joiner before a
// heart also makes 2, as the joiner has nothing to attach to and counts by itself.
TEST(Nickname, CountsWhatTheUserSees) {
  struct Case {
    const char* what;
    std::string text;
    size_t count;
  };
  const Case cases[] = {
      {"ASCII", "Otter 42", 8},
      {"CJK", "小水獭阿獭", 5},
      {"family of four", kMan + kZwj + kWoman + kZwj + kGirl + kZwj + kBoy, 1},
      {"family with skin tones",
       kMan + kTone2 + kZwj + kWoman + kTone4 + kZwj + kGirl + kTone2 + kZwj + kBoy + kTone4, 1},
      {"rainbow flag: an emoji with its selector joins", "\U0001F3F3" + kVs16 + kZwj + "\U0001F308", 1},
      {"technologist with skin tone", kWoman + kTone4 + kZwj + "\U0001F4BB", 1},
      {"heart with emoji presentation", kHeart + kVs16, 1},
      {"text presentation selector", "\u263A\uFE0E", 1},
      {"keycap", "1" + kVs16 + "\u20E3", 1},
      {"two flags", kRiC + kRiN + kRiJ + kRiP, 2},
      {"three regional indicators", kRiC + kRiN + kRiJ, 2},
      {"letter with combining accent", "e" + kAcute, 1},
      {"thumbs up toned, then plain", kThumbsUp + kTone2 + kThumbsUp, 2},
      {"a lone combining mark", kAcute, 1},
      {"a lone joiner", kZwj, 1},
      // A joiner joins emoji only: between letters every letter shows.
      {"joiners between letters", "a" + kZwj + "b" + kZwj + "c", 3},
      {"joiners between CJK", "小" + kZwj + "水" + kZwj + "獭", 3},
      {"letter, joiner, emoji", "a" + kZwj + kHeart, 2},
      {"emoji, joiner, letter", kHeart + kZwj + "a", 2},
      {"leading joiner before an emoji", kZwj + kHeart, 2},
      {"two joiners in a row", kHeart + kZwj + kZwj + kHeart, 2},
      {"joiner between regional indicators", kRiC + kZwj + kRiN, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_visible_chars(c.text), c.count) << c.what;
}

TEST(Nickname, NonSpacingCharactersAreTheMarkBlocksAndSkinTones) {
  // The first and last code point of each range, so an off-by-one at either end fails.
  for (char32_t c : {0x0300, 0x036F, 0x1AB0, 0x1AFF, 0x1DC0, 0x1DFF, 0x20D0, 0x20FF, 0xFE20, 0xFE2F, 0x1F3FB,
                     0x1F3FF}) {
    // The cast makes the message print a hex number; C++20 deletes stream output of char32_t.
    EXPECT_TRUE(is_non_spacing_char(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Mostly neighbours just outside those ranges. The joiner and the variation selectors are also
  // false here, although they add nothing after an emoji, so counting has to treat them separately
  // from this predicate.
  for (char32_t c : {0x02FF, 0x0370, 0x200D, 0xFE0F, 0xFE0E, 0x1F3FA, 0x1F400, 0x41}) {
    EXPECT_FALSE(is_non_spacing_char(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Nickname, TrimsDefaultsAndRefusesMoreThanSixteen) {
  struct Case {
    const char* what;
    std::string typed;
    // A plain string means accepted and std::unexpected means refused. Equality compares the side
    // as well as the text, so the wording of the refusal is pinned too.
    std::expected<std::string, std::string> stored;
  };
  // Exactly at the limit, though 48 bytes long in UTF-8: the limit applies to visible characters,
  // not bytes. With three trailing blanks it is still accepted, which shows that trimming comes
  // before counting.
  const std::string sixteen = repeat("獭", 16);
  const Case cases[] = {
      {"ideographic blanks only", "\u3000\u3000\u3000", "我的伙伴"},
      {"empty", "", "我的伙伴"},
      {"blanks around", " \t阿獭\u00A0\n", "阿獭"},
      {"sixteen CJK", sixteen, sixteen},
      {"sixteen plus trailing blanks", sixteen + "  \u3000", sixteen},
      {"inner blanks kept", "阿 獭", "阿 獭"},
      {"a lone combining mark", kAcute, kAcute},
      {"seventeen CJK", repeat("獭", 17), std::unexpected("昵称最多 16 个可见字符，当前 17 个")},
      {"seventeen hearts with selector", repeat(kHeart + kVs16, 17),
       std::unexpected("昵称最多 16 个可见字符，当前 17 个")},
      {"seventeen accented letters", repeat("e" + kAcute, 17),
       std::unexpected("昵称最多 16 个可见字符，当前 17 个")},
      {"sixteen families", repeat(kMan + kZwj + kWoman + kZwj + kGirl, 16), repeat(kMan + kZwj + kWoman + kZwj + kGirl, 16)},
      // Without the emoji-only rule these would count 1 and pass.
      {"twenty letters joined", "a" + repeat(kZwj + "b", 19), std::unexpected("昵称最多 16 个可见字符，当前 20 个")},
  };
  for (const Case& c : cases) EXPECT_EQ(checked_nickname(c.typed), c.stored) << c.what;
}

}  // namespace
}  // namespace vemora
