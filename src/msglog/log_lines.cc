// Field rules of the MHS log lines. Every cut goes through Copy, Piece (its view
// form) and Pos, which clamp positions, so a line of any shape (binary bytes
// included) gives some text and never an out-of-range read. The per-line rules cut
// views of the line and write the results straight into their destination strings.
#include "msglog/log_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/day_numbers.h"
#include "base/text_ops.h"
#include "platform/console.h"

namespace veskor {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The eight bytes of `word` with a..z made A..Z and every other byte unchanged,
// all at once: each byte is tested on its low seven bits, which cannot carry into
// the next byte, and only bytes below 80h count.
uint64_t UpperCaseWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  const uint64_t low7 = word & (0x7F * kOnes);
  const uint64_t from_a = low7 + (0x80 - 'a') * kOnes;      // high bit: at least 'a'
  const uint64_t past_z = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit: above 'z'
  const uint64_t lower = from_a & ~past_z & ~word & (0x80 * kOnes);
  return word - (lower >> 2);  // 80h >> 2 is the 20h between the cases
}

// Sets `part` to `text` trimmed, upper case (a..z only) and cut to 8 characters:
// the form of every address part. Trimming before the cut keeps the first 8
// characters of the trimmed text, as cutting last would; the 8 fit one word.
void SetAddressPart(std::string_view text, std::string& part) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  const std::size_t size = std::min<std::size_t>(last - first, 8);
  uint64_t word = 0;
  if (size != 0) std::memcpy(&word, text.data() + first, size);  // an empty view may have no data
  word = UpperCaseWord(word);
  char upper[8];
  std::memcpy(upper, &word, sizeof upper);
  part.resize(size);
  std::memcpy(part.data(), upper, size);
}

// Sets `to` to `text`, which lies outside it, by a resize and a copy: the texts set
// for every line are short, and this is cheaper than assign's general replace.
void SetText(std::string& to, std::string_view text) {
  to.resize(text.size());
  if (!text.empty()) std::memcpy(to.data(), text.data(), text.size());
}

// Copy's piece rules (a start before the first character starts at the first, a
// start past the end or a negative length gives an empty piece, the piece never
// runs past the end) as a view into `text`.
std::string_view Piece(std::string_view text, long position, long length) {
  if (position < 1) position = 1;
  if (length < 0) length = 0;
  long size = static_cast<long>(text.size());
  if (position > size) return {};
  long available = size - position + 1;
  if (length > available) length = available;
  return text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(length));
}

// Pos of a single character: 1-based, 0 when absent.
long PosOf(char c, std::string_view text) {
  std::size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

// The 0-based place of the first `marker` in `line` (npos when absent or when the
// marker is empty), where Pos finds it. The address lines are indented, so a marker
// that starts with blanks is looked for by the rest of it, and a place of the rest
// counts when the marker's blanks stand just before it.
std::size_t FindMarker(std::string_view marker, std::string_view line) {
  std::size_t blanks = 0;
  while (blanks < marker.size() && marker[blanks] == ' ') ++blanks;
  if (blanks == 0 || blanks == marker.size()) return marker.empty() ? std::string_view::npos : line.find(marker);
  std::string_view rest = marker.substr(blanks);
  for (std::size_t at = line.find(rest, blanks); at != std::string_view::npos; at = line.find(rest, at + 1)) {
    std::size_t start = at - blanks;
    std::size_t i = start;
    while (i < at && line[i] == ' ') ++i;
    if (i == at) return start;
  }
  return std::string_view::npos;
}

// A day or year piece of a date line: two digits, the usual case, read directly;
// any other text by the program's number conversion.
bool ParseDatePiece(std::string_view piece, int32_t& value) {
  if (piece.size() == 2) {
    unsigned tens = static_cast<unsigned char>(piece[0]) - unsigned{'0'};
    unsigned ones = static_cast<unsigned char>(piece[1]) - unsigned{'0'};
    if (tens <= 9 && ones <= 9) {
      value = static_cast<int32_t>(tens * 10 + ones);
      return true;
    }
  }
  return ParseInt32(piece, value);
}

// True when `text` starts with the literal `phrase`; the fixed length lets the
// compare be done in place of a call.
template <std::size_t N>
bool StartsWith(std::string_view text, const char (&phrase)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), phrase, N - 1) == 0;
}

// The LinePhrase bits of the phrases that start at line[at].
unsigned PhrasesAt(std::string_view line, std::size_t at) {
  const std::string_view rest = line.substr(at);
  unsigned found = 0;
  switch (rest[0]) {
    case '*':
      if (StartsWith(rest, "* ")) found = kDatePhrase;
      break;
    case 'S':
      if (StartsWith(rest, "Stop:")) found = kStopPhrase;
      break;
    case 'M':
      if (StartsWith(rest, "Mail from host")) found = kMailFromHostPhrase;
      if (StartsWith(rest, "Message from")) found = kMessageFromPhrase;
      break;
    case 'R':
      if (StartsWith(rest, "Routing messages:")) found = kRoutingMessagesPhrase;
      break;
    case 'I':
      if (StartsWith(rest, "Internet connection")) found = kInternetPhrase;
      break;
    case 'C':
      if (StartsWith(rest, "Call to")) found = kCallToPhrase;
      break;
    default:
      break;
  }
  return found;
}

#ifdef __SSE2__
// A bit for each of the 16 bytes at `data` that is a phrase's first byte.
unsigned FirstBytePlaces(const char* data) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i first = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('*')), _mm_cmpeq_epi8(v, _mm_set1_epi8('S'))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('M'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('R')), _mm_cmpeq_epi8(v, _mm_set1_epi8('I'))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('C'))));
  return static_cast<unsigned>(_mm_movemask_epi8(first));
}
#endif

}  // namespace

unsigned LinePhrases(std::string_view line) {
  unsigned found = 0;
  const std::size_t size = line.size();
#ifdef __SSE2__
  // Sixteen bytes at a time, only the places holding a phrase's first byte are
  // looked at. The last piece is the line's last 16 bytes, without the places
  // already seen; a line shorter than 16 is looked at in a zero-padded copy.
  auto look_at = [&](std::size_t base, unsigned places) {
    for (; places != 0; places &= places - 1)
      found |= PhrasesAt(line, base + static_cast<std::size_t>(__builtin_ctz(places)));
  };
  if (size < 16) {
    char padded[16] = {};
    if (size != 0) std::memcpy(padded, line.data(), size);
    look_at(0, FirstBytePlaces(padded));  // a zero byte is no first byte
    return found;
  }
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) look_at(at, FirstBytePlaces(line.data() + at));
  if (at < size) {
    const std::size_t base = size - 16;
    look_at(base, FirstBytePlaces(line.data() + base) & ~((1u << (at - base)) - 1));
  }
#else
  for (std::size_t at = 0; at < size; ++at) found |= PhrasesAt(line, at);
#endif
  return found;
}

int MonthNumber(std::string_view name) {
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (name == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

std::string TextBetween(std::string_view start, std::string_view end, std::string_view second_end,
                        std::string_view line) {
  long end_at = Pos(end, line);
  if (end_at == 0) end_at = Pos(second_end, line);  // Pos of an empty marker is 0
  if (end_at == 0) return std::string();
  long first = Pos(start, line) + static_cast<long>(start.size()) + 1;
  long last = end_at - 2;
  return Copy(line, first, last - first + 1);
}

void SplitAddress(std::string_view marker, std::string_view line, std::string_view log_host, std::string& user,
                  std::string& host) {
  const std::size_t first_dot = line.find('.');
  const bool has_dot = first_dot != std::string_view::npos;
  // Looked for only without a ".", where it decides the form.
  const std::size_t first_at = has_dot ? std::string_view::npos : line.find('@');
  const bool has_at = first_at != std::string_view::npos;
  if (!has_dot && !has_at) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;  // no address: keep the previous one
    std::size_t blank = line.rfind(' ', colon);
    std::size_t word = blank == std::string_view::npos ? 0 : blank + 1;
    SetAddressPart(line.substr(word, colon - word), user);
    SetAddressPart(log_host, host);
    return;
  }
  std::size_t marker_at = FindMarker(marker, line);
  if (marker_at == std::string_view::npos) return;
  char separator = has_dot ? '.' : '@';
  std::size_t begin = marker_at + marker.size() + 1;  // one past the separator
  if (begin > line.size()) begin = line.size();
  // The first separator of the line is the one sought when it is not before `begin`.
  const std::size_t first = has_dot ? first_dot : first_at;
  std::size_t stop = first >= begin ? first : line.find(separator, begin);
  if (stop == std::string_view::npos) stop = line.size();
  SetAddressPart(line.substr(begin, stop - begin), user);
  if (separator == '.') {
    SetAddressPart(log_host, host);
    return;
  }
  // The host after the "@": its first character unless that is ":", then up to the
  // next ":" or blank. No "@" after the user leaves an empty host. The first
  // character is kept even when it is a blank, so the host is one run of the line.
  std::string_view found;
  if (stop < line.size()) {
    std::size_t from = stop + 1;
    if (from < line.size() && line[from] == ':') ++from;
    std::size_t to = std::min(stop + 2, line.size());
    while (to < line.size() && line[to] != ':' && line[to] != ' ') ++to;
    if (from < to) found = line.substr(from, to - from);
  }
  SetAddressPart(found, host);
}

std::string HostLineName(std::string_view line) {
  if (!Contains(line, "[Host \"")) return std::string();
  long quote = Pos("\"", line);
  return Copy(line, quote + 1, static_cast<long>(line.size()) - quote - 2);
}

void ParseLogDate(platform::Console& console, const RunOptions& opt, ReaderState& rd, std::string_view line) {
  std::string_view time = Piece(line, PosOf(':', line) - 2, 5);
  long dash = PosOf('-', line);
  if (dash == 0) return;
  int32_t day = 0, year = 0;
  if (!ParseDatePiece(Piece(line, dash - 2, 2), day)) {
    platform::Console& shown = console.Problem("MHS log dates that could not be read (Date parse error)");
    shown.Bell();
    shown.WriteLine("Date parse error");
    return;
  }
  int month = MonthNumber(Piece(line, dash + 1, 3));
  if (month == 0) return;
  if (!ParseDatePiece(Piece(line, dash + 5, 2), year)) return;

  // day "/" month "/" year " at " time: each number takes at most 11 characters
  // (any int32), the time at most 5.
  constexpr int kNumber = 11;
  char shown[3 * kNumber + 6 + 5];
  char* at = std::to_chars(shown, shown + kNumber, day).ptr;
  *at++ = '/';
  at = std::to_chars(at, at + kNumber, month).ptr;
  *at++ = '/';
  at = std::to_chars(at, at + kNumber, year).ptr;
  constexpr std::string_view kAt = " at ";
  at = std::copy(kAt.begin(), kAt.end(), at);
  at = std::copy(time.begin(), time.end(), at);
  console.InsertLine();
  console.WriteLine(std::string_view(shown, static_cast<std::size_t>(at - shown)));

  rd.RecordDay = JulianDay(month, day, year);
  if (rd.RecordDay >= opt.StartDay && rd.RecordDay <= opt.EndDay) {
    std::string_view date = Piece(line, 3, 9);
    if (rd.PeriodStartDate.empty()) {
      rd.PeriodStartTime.assign(time);
      rd.PeriodStartDate.assign(date);
    }
    SetText(rd.PeriodEndTime, time);
    SetText(rd.PeriodEndDate, date);
  }
}

}  // namespace veskor
