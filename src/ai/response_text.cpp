/*
 * Converts a response body to UTF-8 in two stages. decode_response_text picks the encoding from a
 * byte-order mark or from the label charset_of extracts, which encoding_of_label maps to an iconv
 * name. Encodings other than UTF-8 then go through decode_with_iconv, and both paths end in
 * utf8_with_replacements. An encoding iconv cannot open is not an error: the body is then read as
 * UTF-8.
 */
#include "ai/response_text.h"

#include <iconv.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <optional>

#include "base/utf8.h"

namespace vemora {
namespace {

// U+FFFD written as its three UTF-8 bytes, ready to append to the output.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One row of the table below. Labels must be in lower case, since charset_of lower-cases its
// result and the comparison is exact.
struct Label {
  std::string_view label;
  std::string_view encoding;  // iconv's name; "UTF-8" is decoded here
};

// The labels web content uses for the encodings it uses, each mapped to the
// encoding it stands for (ASCII and Latin-1 labels mean windows-1252 in
// practice, and plain "utf-16" means little-endian).
constexpr std::array kLabels = std::to_array<Label>({
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"utf-16le", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"}, {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"}, {"unicodefffe", "UTF-16BE"},
    {"gbk", "GBK"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"chinese", "GBK"},
    {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"}, {"csbig5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
    {"shift_jis", "CP932"}, {"shift-jis", "CP932"}, {"sjis", "CP932"}, {"ms932", "CP932"}, {"ms_kanji", "CP932"},
    {"windows-31j", "CP932"}, {"x-sjis", "CP932"}, {"csshiftjis", "CP932"},
    {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"}, {"cseucpkdfmtjapanese", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"}, {"csiso2022jp", "ISO-2022-JP"},
    {"euc-kr", "CP949"}, {"cseuckr", "CP949"}, {"korean", "CP949"}, {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601-1989", "CP949"}, {"ksc5601", "CP949"}, {"ksc_5601", "CP949"}, {"windows-949", "CP949"},
    {"csksc56011987", "CP949"}, {"iso-ir-149", "CP949"},
    {"windows-1252", "CP1252"}, {"cp1252", "CP1252"}, {"x-cp1252", "CP1252"}, {"iso-8859-1", "CP1252"},
    {"iso8859-1", "CP1252"}, {"iso88591", "CP1252"}, {"iso_8859-1", "CP1252"}, {"latin1", "CP1252"},
    {"l1", "CP1252"}, {"us-ascii", "CP1252"}, {"ascii", "CP1252"}, {"ansi_x3.4-1968", "CP1252"},
    {"cp819", "CP1252"}, {"ibm819", "CP1252"}, {"csisolatin1", "CP1252"}, {"iso-ir-100", "CP1252"},
    {"windows-1250", "CP1250"}, {"cp1250", "CP1250"}, {"x-cp1250", "CP1250"},
    {"windows-1251", "CP1251"}, {"cp1251", "CP1251"}, {"x-cp1251", "CP1251"},
    {"windows-1253", "CP1253"}, {"cp1253", "CP1253"}, {"x-cp1253", "CP1253"},
    {"windows-1254", "CP1254"}, {"cp1254", "CP1254"}, {"x-cp1254", "CP1254"}, {"iso-8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"windows-1255", "CP1255"}, {"cp1255", "CP1255"}, {"x-cp1255", "CP1255"},
    {"windows-1256", "CP1256"}, {"cp1256", "CP1256"}, {"x-cp1256", "CP1256"},
    {"windows-1257", "CP1257"}, {"cp1257", "CP1257"}, {"x-cp1257", "CP1257"},
    {"windows-1258", "CP1258"}, {"cp1258", "CP1258"}, {"x-cp1258", "CP1258"},
    {"windows-874", "CP874"}, {"dos-874", "CP874"}, {"iso-8859-11", "CP874"}, {"tis-620", "CP874"},
    {"iso-8859-2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"}, {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-i", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"}, {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"}, {"latin9", "ISO-8859-15"}, {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8_r", "KOI8-R"}, {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"}, {"koi8-ru", "KOI8-U"},
    {"ibm866", "CP866"}, {"cp866", "CP866"}, {"866", "CP866"}, {"csibm866", "CP866"},
    {"macintosh", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"csmacintosh", "MACINTOSH"}, {"x-mac-roman", "MACINTOSH"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"}, {"x-mac-ukrainian", "MAC-CYRILLIC"},
});

// An empty label, which charset_of returns when there is no charset, matches no row and gives
// none, so the caller keeps its UTF-8 default.
std::optional<std::string_view> encoding_of_label(std::string_view label) {
  for (const Label& entry : kLabels) {
    if (entry.label == label) return entry.encoding;
  }
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: tolower is undefined for negative values other than EOF, which a plain char
  // above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `bytes` in `encoding` as UTF-8 through iconv, U+FFFD for every unit that
// does not decode; none when iconv does not know the encoding.
std::optional<std::string> decode_with_iconv(std::string_view bytes, std::string_view encoding) {
  // iconv_open needs a terminated string, which a string_view does not promise, so the name is
  // copied.
  const std::string name(encoding);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // How many bytes to skip after a bad unit. UTF-16 has to move by two, or every later code unit
  // would be read from its second byte.
  const size_t unit = encoding.starts_with("UTF-16") ? 2 : 1;

  std::string out;
  std::array<char, 4096> buffer{};
  // iconv takes a non-const pointer but advances only the pointer; the input bytes are not
  // written.
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (true) {
    char* next = buffer.data();
    size_t out_left = buffer.size();
    // iconv moves in, in_left, next and out_left as it works, so each turn of the loop resumes
    // where the last one stopped. With an empty body the input pointer is null, which only resets
    // the state, and the loop ends in its first turn.
    const size_t done = iconv(cd, in_left > 0 ? &in : nullptr, &in_left, &next, &out_left);
    // Appended before the result is examined, because a call that stops on an error may already
    // have converted text into the buffer.
    out.append(buffer.data(), static_cast<size_t>(next - buffer.data()));
    if (done != static_cast<size_t>(-1)) {
      if (in_left == 0) {
        // Let a stateful encoding write what it still holds.
        next = buffer.data();
        out_left = buffer.size();
        iconv(cd, nullptr, nullptr, &next, &out_left);
        out.append(buffer.data(), static_cast<size_t>(next - buffer.data()));
        break;
      }
      continue;
    }
    // The output buffer was full, and its content is already saved. A plain ASCII body of 10000
    // bytes labelled windows-1252 takes turns of 4096, 4096 and 1808 bytes.
    if (errno == E2BIG) continue;
    out.append(kReplacement);
    // On EILSEQ the input pointer stands at the bad sequence. The GBK bytes 41 FF 42 give "A",
    // then U+FFFD with two bytes left, then "B" after one byte is skipped. Were FF the last byte,
    // the replacement would end the text.
    if (errno == EILSEQ && in_left > unit) {
      in += unit;
      in_left -= unit;
      continue;
    }
    break;  // an incomplete sequence at the end, or nothing left after the bad unit
  }
  iconv_close(cd);
  return out;
}

}  // namespace

// Walks the parameters after the first semicolon and returns the first one named charset, whatever
// its letter case: text/html; a=b; Charset="GBK" gives "gbk".
std::string charset_of(std::string_view content_type) {
  size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    const size_t next = rest.find(';');
    // When no further semicolon exists, next is npos and substr takes everything that is left.
    const std::string_view param = trim_ascii(rest.substr(0, next));
    const size_t equals = param.find('=');
    if (equals != std::string_view::npos && lower(trim_ascii(param.substr(0, equals))) == "charset") {
      std::string_view value = trim_ascii(param.substr(equals + 1));
      // The length check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return lower(trim_ascii(value));
    }
    // next counts from the start of rest, one past the current semicolon. In
    // "text/html;a=b;charset=GBK" the semicolon at 9 and next at 3 give 13, the position of the
    // second one.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return {};
}

std::string decode_response_text(std::string_view body, std::string_view content_type) {
  std::string_view encoding = "UTF-8";
  // Each mark is removed once recognised, so it does not show up as a stray U+FEFF at the start of
  // the text.
  if (body.starts_with("\xEF\xBB\xBF")) {
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    body.remove_prefix(2);
    encoding = "UTF-16LE";
  } else if (body.starts_with("\xFE\xFF")) {
    body.remove_prefix(2);
    encoding = "UTF-16BE";
  } else if (auto named = encoding_of_label(charset_of(content_type))) {
    // The view points into the static label table, so it outlives the temporary string charset_of
    // returned.
    encoding = *named;
  }
  if (encoding != "UTF-8") {
    // iconv's output goes through the same UTF-8 check as an undecoded body, so both returns give
    // the same guarantee.
    if (auto decoded = decode_with_iconv(body, encoding)) return utf8_with_replacements(*decoded);
  }
  return utf8_with_replacements(body);
}

}  // namespace vemora
