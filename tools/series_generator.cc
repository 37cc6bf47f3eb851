// Series generator: writes one hub's call record file (.C00), MHS log file (.L00) and
// transfer record file (.T00) that agree with each other, optionally in DOS form and with
// a fraction of damaged lines. Every random choice comes from seeded splitmix64 streams
// (one for calls, one for the log, one for damage), so a seed always gives the same bytes;
// lines are written as they are made, so memory stays flat whatever the size.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------- random numbers

// splitmix64: small, fast, and its output is fixed by its definition, unlike the
// standard library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n); 0 when n is 0.
  uint64_t Below(uint64_t n) {
    if (n == 0) return 0;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * n) >> 64);
  }
  // A number in [lo, hi], both included; lo when hi < lo.
  int64_t Range(int64_t lo, int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo) + 1));
  }
  // True with a probability of ppm parts per million.
  bool Chance(uint32_t ppm) { return Below(1000000) < ppm; }

 private:
  uint64_t state_;
};

// A seed for stream `k` of a run seeded with `seed`, so streams do not overlap.
uint64_t StreamSeed(uint64_t seed, uint64_t k) {
  Rng r(seed ^ (k * 0xD1B54A32D192ED03ull));
  r.Next();
  return r.Next();
}

// Cumulative integer weights of a Zipf-like law (weight of rank r is 10^6 / (r + 1)).
std::vector<uint64_t> ZipfTable(size_t n) {
  std::vector<uint64_t> cum(n);
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    total += 1000000 / (i + 1);
    cum[i] = total;
  }
  return cum;
}

// Index drawn from cumulative weights (which must not be empty).
size_t Pick(Rng& rng, const std::vector<uint64_t>& cum) {
  uint64_t x = rng.Below(cum.back());
  return static_cast<size_t>(std::upper_bound(cum.begin(), cum.end(), x) - cum.begin());
}

// ---------------------------------------------------------------- dates

// Days since 1 January 1970 of a proleptic Gregorian date, and back (H. Hinnant's method).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---------------------------------------------------------------- text helpers

void Put2(std::string& s, int64_t v) {
  s += static_cast<char>('0' + (v / 10) % 10);
  s += static_cast<char>('0' + v % 10);
}

void PutInt(std::string& s, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

void PutHex(std::string& s, uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) s += kHex[(v >> (4 * i)) & 15];
}

// DD/MM/YY of a day (days since 1970).
void PutSlashDate(std::string& s, int64_t day) {
  Civil c = CivilFromDays(day);
  Put2(s, c.day);
  s += '/';
  Put2(s, c.month);
  s += '/';
  Put2(s, c.year % 100);
}

// DD-Mon-YY HH:MM:SS of a second count since 1970.
void PutLogStamp(std::string& s, int64_t sec) {
  Civil c = CivilFromDays(sec / 86400);
  Put2(s, c.day);
  s += '-';
  s += kMonths[c.month - 1];
  s += '-';
  Put2(s, c.year % 100);
  s += ' ';
  int64_t t = sec % 86400;
  Put2(s, t / 3600);
  s += ':';
  Put2(s, (t / 60) % 60);
  s += ':';
  Put2(s, t % 60);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---------------------------------------------------------------- options

struct Options {
  std::string hub = "NORTH";
  int64_t days = 7;
  int64_t calls = 1000;
  int64_t messages = -1;   // -1: as many as calls
  int64_t transfers = -1;  // -1: nine tenths of the messages
  uint64_t seed = 1;
  bool dos = false;
  double damage = 0.0;
  std::string start = "04/01/93";
  std::string out;  // empty: the hub name in the current directory
};

void Usage(FILE* f) {
  std::fputs(
      "usage: veskor-series-generator [options]\n"
      "  --hub NAME        hub host name, 1 to 8 of A-Z 0-9 _ - (default NORTH)\n"
      "  --days N          length of the period in days (default 7)\n"
      "  --calls N         call records (default 1000)\n"
      "  --messages N      messages in the MHS log (default: as many as calls)\n"
      "  --transfers N     transfer records, at most the messages (default: 9/10 of them)\n"
      "  --seed N          seed; the same options and seed give the same bytes (default 1)\n"
      "  --dos             CR LF line ends and a final Ctrl-Z\n"
      "  --damage RATE     fraction 0..1 of record and log lines to damage (default 0)\n"
      "  --start DD/MM/YY  first day of the period (default 04/01/93)\n"
      "  --out BASE        path and base name of the files BASE.C00, BASE.L00, BASE.T00\n"
      "                    (default: the hub name in the current directory)\n",
      f);
}

[[noreturn]] void Fail(const std::string& msg) {
  std::fprintf(stderr, "veskor-series-generator: %s\n", msg.c_str());
  std::exit(2);
}

int64_t ParseCount(const char* opt, const char* text, int64_t lo, int64_t hi) {
  int64_t v = 0;
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc() || r.ptr != end || v < lo || v > hi)
    Fail(std::string(opt) + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
         ", not \"" + text + "\"");
  return v;
}

// Day (since 1970) of a DD/MM/YY text with a two-digit year taken as 19YY.
int64_t ParseStart(const std::string& t) {
  auto digits = [&](size_t at) { return t[at] >= '0' && t[at] <= '9' && t[at + 1] >= '0' && t[at + 1] <= '9'; };
  if (t.size() != 8 || t[2] != '/' || t[5] != '/' || !digits(0) || !digits(3) || !digits(6))
    Fail("--start needs a date DD/MM/YY, not \"" + t + "\"");
  int d = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  int y = 1900 + (t[6] - '0') * 10 + (t[7] - '0');
  static const int kLen[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > kLen[m - 1] || (m == 2 && d == 29 && !leap))
    Fail("--start names no day of the calendar: \"" + t + "\"");
  return DaysFromCivil(y, m, d);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    }
    if (a == "--dos") {
      o.dos = true;
      continue;
    }
    if (i + 1 >= argc) {
      Usage(stderr);
      Fail(a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
    }
    const char* v = argv[++i];
    if (a == "--hub") {
      o.hub = v;
    } else if (a == "--days") {
      o.days = ParseCount("--days", v, 1, 36500);
    } else if (a == "--calls") {
      o.calls = ParseCount("--calls", v, 0, 1000000000);
    } else if (a == "--messages") {
      o.messages = ParseCount("--messages", v, 0, 1000000000);
    } else if (a == "--transfers") {
      o.transfers = ParseCount("--transfers", v, 0, 1000000000);
    } else if (a == "--seed") {
      o.seed = static_cast<uint64_t>(ParseCount("--seed", v, 0, INT64_MAX));
    } else if (a == "--damage") {
      char* end = nullptr;
      errno = 0;
      o.damage = std::strtod(v, &end);
      if (errno != 0 || end == v || *end != '\0' || !(o.damage >= 0.0 && o.damage <= 1.0))
        Fail(std::string("--damage needs a fraction from 0 to 1, not \"") + v + "\"");
    } else if (a == "--start") {
      o.start = v;
    } else if (a == "--out") {
      o.out = v;
    } else {
      Usage(stderr);
      Fail("unknown option " + a);
    }
  }
  // The program compares the hub name of the call file with the log's host line and
  // with address hosts, which are upper case and at most 8 characters: a name outside
  // that would make every message pass through as another hub's.
  for (char& c : o.hub)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (o.hub.empty() || o.hub.size() > 8 ||
      o.hub.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
    Fail("--hub needs 1 to 8 characters of A-Z, 0-9, _ and -");
  if (o.messages < 0) o.messages = o.calls;
  if (o.transfers < 0) o.transfers = o.messages - o.messages / 10;
  if (o.transfers > o.messages) Fail("--transfers may not exceed --messages");
  if (o.out.empty()) o.out = o.hub;
  return o;
}

// ---------------------------------------------------------------- output with damage

// One output file. Lines are handed over without their end; the writer damages some of
// them, adds LF or CR LF, and ends a DOS file with Ctrl-Z.
class LineWriter {
 public:
  LineWriter(const std::string& path, bool dos, uint32_t damage_ppm, bool record_file, Rng* dmg)
      : path_(path), dos_(dos), damage_ppm_(damage_ppm), record_file_(record_file), dmg_(dmg) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) IoFail("cannot create");
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~LineWriter() {
    if (file_) std::fclose(file_);
  }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Writes `line`; a `fixed` line (a header) is never damaged.
  void Write(std::string& line, bool fixed = false) {
    if (!fixed && damage_ppm_ > 0 && dmg_->Chance(damage_ppm_)) {
      Damage(line);
      ++damaged_;
    }
    if (dos_) line += '\r';
    line += '\n';
    Raw(line);
    ++lines_;
  }

  void Close() {
    if (dos_) Raw(std::string_view("\x1A", 1));
    if (std::fclose(file_) != 0) {
      file_ = nullptr;
      IoFail("cannot write");
    }
    file_ = nullptr;
  }

  int64_t lines() const { return lines_; }
  int64_t damaged() const { return damaged_; }
  int64_t bytes() const { return bytes_; }

 private:
  void Raw(std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size()) IoFail("cannot write");
    bytes_ += static_cast<int64_t>(s.size());
  }

  [[noreturn]] void IoFail(const char* what) {
    std::fprintf(stderr, "veskor-series-generator: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
    std::exit(1);
  }

  // One of four kinds of damage: the line cut short, its commas (or, in the log, a few
  // characters) removed, bytes replaced by binary ones, or the line made overlong.
  // Line ends and Ctrl-Z are never produced, so a damaged line stays one line.
  void Damage(std::string& line) {
    Rng& r = *dmg_;
    switch (r.Below(4)) {
      case 0:
        line.resize(r.Below(line.size()));
        break;
      case 1: {
        size_t commas = static_cast<size_t>(std::count(line.begin(), line.end(), ','));
        if (record_file_ && commas > 0) {
          size_t keep_one = r.Below(commas);  // this comma goes whatever happens
          size_t seen = 0;
          std::string out;
          for (char c : line) {
            if (c == ',') {
              bool drop = seen == keep_one || r.Below(2) == 0;
              ++seen;
              if (drop) continue;
            }
            out += c;
          }
          line = out;
        } else if (!line.empty()) {
          size_t at = r.Below(line.size());
          line.erase(at, static_cast<size_t>(r.Range(1, 8)));
        }
        break;
      }
      case 2: {
        int n = static_cast<int>(r.Range(1, 4));
        for (int i = 0; i < n; ++i) {
          char b;
          do {
            b = static_cast<char>(r.Below(256));
          } while (b == '\n' || b == '\r' || b == '\x1A');
          if (line.empty() || r.Below(3) == 0)
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(r.Below(line.size() + 1)), b);
          else
            line[r.Below(line.size())] = b;
        }
        break;
      }
      default: {
        size_t want = static_cast<size_t>(r.Range(256, 1200));
        static const char kFill[] = "OVERRUN 0123456789 abcdefghij ";
        while (line.size() < want) line += kFill[r.Below(sizeof kFill - 1)];
        break;
      }
    }
  }

  std::string path_;
  bool dos_;
  uint32_t damage_ppm_;
  bool record_file_;
  Rng* dmg_;
  FILE* file_ = nullptr;
  int64_t lines_ = 0;
  int64_t damaged_ = 0;
  int64_t bytes_ = 0;
};

// ---------------------------------------------------------------- the hub's world

struct Host {
  std::string name;
  int con_type = 1;
  int64_t serial = 0;  // 0: the host reports no serial number
  int sess_ver = 1;
  int speed = 0;           // line speed in bit/s; 0 for local, internet and gateway links
  uint32_t originate_ppm;  // chance that the hub placed the call
  std::vector<std::string> users;
  std::vector<uint64_t> user_cum;
  bool seen_valid = false;  // had a valid call with a serial number (the hub knows it)
};

struct World {
  std::string hub;
  std::vector<std::string> hub_users;
  std::vector<uint64_t> hub_user_cum;
  std::vector<Host> hosts;
  std::vector<uint64_t> call_cum;  // which host a call is with
  std::vector<uint64_t> mail_cum;  // which host a message comes from or goes to
};

const char* const kSurnames[] = {
    "SMITH",    "JONES",  "BROWN",   "TAYLOR",   "WILSON",   "DAVIES",   "EVANS",    "THOMAS",   "JOHNSON",
    "ROBERTS",  "WALKER", "WRIGHT",  "THOMPSON", "WHITE",    "HUGHES",   "EDWARDS",  "GREEN",    "HALL",
    "WOOD",     "HARRIS", "LEWIS",   "MARTIN",   "JACKSON",  "CLARKE",   "CLARK",    "TURNER",   "HILL",
    "SCOTT",    "COOPER", "MORRIS",  "WARD",     "MOORE",    "KING",     "WATSON",   "BAKER",    "HARRISON",
    "MORGAN",   "PATEL",  "YOUNG",   "ALLEN",    "MITCHELL", "JAMES",    "ANDERSON", "PHILLIPS", "LEE",
    "BELL",     "PARKER", "DAVIS",   "PRICE",    "BENNETT",  "GRIFFITH", "KELLY",    "COOK",     "CARTER",
    "RICHARDS", "BAILEY", "COLLINS", "SHAW",     "LLOYD",    "ELLIS",    "FISHER",   "REID",     "MURRAY"};

// Unique names of `n` users (n at most 300): an initial and a surname, at most 8 characters.
std::vector<std::string> MakeUsers(Rng& rng, size_t n) {
  std::vector<std::string> users;
  const size_t kinds = sizeof kSurnames / sizeof kSurnames[0];
  while (users.size() < n) {
    std::string u(1, static_cast<char>('A' + rng.Below(26)));
    u += kSurnames[rng.Below(kinds)];
    if (u.size() > 8) u.resize(8);
    if (std::find(users.begin(), users.end(), u) == users.end()) users.push_back(u);
  }
  return users;
}

const char* const kLocalWords[] = {"ADMIN", "ACCTS", "PAYROLL", "LEGAL", "STORES",
                                   "AUDIT", "PRINT", "FILES",   "MKTG",  "ENG"};
const char* const kRemoteWords[] = {"HQ",   "SALES",  "DEPOT", "PLANT",   "LAB",     "SOUTH",  "EAST",
                                    "WEST", "METRO",  "COAST", "VALLEY",  "HARBOUR", "BRANCH", "FIELD",
                                    "MILL", "BRIDGE", "DOCKS", "CENTRAL", "UPLAND",  "LAKES"};
const char* const kNetWords[] = {"INET", "NETLINK", "WEBGATE"};
const char* const kGateWords[] = {"X400GW", "FAXGATE", "TELEX", "SMTPGW", "PAGER"};
const char* const kDiscardWords[] = {"DISCARD", "BITBUCKT"};
const char* const kOtherWords[] = {"MYSTERY", "OLDHUB"};

template <size_t N>
std::string HostName(Rng& rng, const char* const (&words)[N], const std::vector<Host>& taken, const std::string& hub) {
  const int plain_tries = static_cast<int>(2 * N);
  for (int attempt = 0;; ++attempt) {
    std::string name = words[rng.Below(N)];
    if (attempt >= plain_tries) {
      std::string num;
      PutInt(num, static_cast<int64_t>(rng.Range(1, attempt < plain_tries + 20 ? 9 : 99)));
      if (name.size() + num.size() > 8) name.resize(8 - num.size());
      name += num;
    }
    bool used = name == hub;
    for (const Host& h : taken) used = used || h.name == name;
    if (!used) return name;
  }
}

World MakeWorld(const Options& o, Rng& rng) {
  World w;
  w.hub = o.hub;
  w.hub_users = MakeUsers(rng, static_cast<size_t>(std::clamp<int64_t>(o.messages / 15, 25, 300)));
  w.hub_user_cum = ZipfTable(w.hub_users.size());

  const size_t n = static_cast<size_t>(std::clamp<int64_t>(8 + o.calls / 12, 12, 60));
  // Every connection kind appears at least once; the rest follow a typical mix.
  static const int kFirst[] = {0, 1, 2, 3, 4, 5, 10, 7};
  static const struct {
    int type;
    uint32_t ppm;
  } kMix[] = {{0, 200000}, {1, 300000}, {2, 220000}, {3, 80000}, {4, 80000}, {5, 50000}, {10, 40000}, {7, 30000}};
  static const int kSpeeds[] = {2400, 9600, 9600, 14400, 14400, 19200, 38400};
  for (size_t i = 0; i < n; ++i) {
    Host h;
    if (i < sizeof kFirst / sizeof kFirst[0]) {
      h.con_type = kFirst[i];
    } else {
      uint64_t x = rng.Below(1000000), acc = 0;
      for (const auto& m : kMix) {
        acc += m.ppm;
        if (x < acc) {
          h.con_type = m.type;
          break;
        }
      }
    }
    switch (h.con_type) {
      case 0:
        h.name = HostName(rng, kLocalWords, w.hosts, w.hub);
        break;
      case 1:
      case 2:
        h.name = HostName(rng, kRemoteWords, w.hosts, w.hub);
        break;
      case 3:
        h.name = HostName(rng, kNetWords, w.hosts, w.hub);
        break;
      case 4:
      case 5:
        h.name = HostName(rng, kGateWords, w.hosts, w.hub);
        break;
      case 10:
        h.name = HostName(rng, kDiscardWords, w.hosts, w.hub);
        break;
      default:
        h.name = HostName(rng, kOtherWords, w.hosts, w.hub);
        break;
    }
    h.serial = h.con_type == 10 ? 0 : rng.Range(10000, 99999);
    h.sess_ver = rng.Below(4) == 0 ? 1 : 2;
    h.speed = (h.con_type == 1 || h.con_type == 2) ? kSpeeds[rng.Below(7)] : 0;
    h.originate_ppm = h.con_type == 0 ? 700000 : h.con_type >= 3 ? 850000 : 500000;
    h.users = MakeUsers(rng, static_cast<size_t>(rng.Range(2, 12)));
    h.user_cum = ZipfTable(h.users.size());
    w.hosts.push_back(std::move(h));
  }
  // Busy and quiet hosts: Zipf weights over a shuffled order.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  for (size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rng.Below(i)]);
  std::vector<uint64_t> call_w(n), mail_w(n);
  for (size_t r = 0; r < n; ++r) {
    const int type = w.hosts[order[r]].con_type;
    const uint64_t zipf = 1000000 / (r + 1);
    call_w[order[r]] = type == 3 ? 2 * zipf : zipf;  // internet links call often
    // Busy callers carry much mail, except the discard host, which carries none.
    mail_w[order[r]] = type == 10 ? 0 : zipf;
  }
  uint64_t a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    w.call_cum.push_back(a += call_w[i]);
    w.mail_cum.push_back(b += mail_w[i]);
  }
  return w;
}

// ---------------------------------------------------------------- call and transfer files

struct Totals {
  int64_t calls = 0, session_errors = 0, hangs = 0, serial_changes = 0;
  int64_t messages = 0, routed = 0, delivery_errors = 0;
  int64_t transfers = 0, transfer_bytes = 0;
  int64_t queued_sizes = 0;
};

void PutHeader(std::string& s, const std::string& file, const Options& o, int64_t serial, int64_t start_day) {
  s = "0,";
  s += file;
  s += ',';
  s += o.hub;
  s += ',';
  PutInt(s, serial);
  s += ',';
  // 1 January 1970 was a Thursday, the 5th day counting Sunday as 1.
  PutInt(s, ((start_day % 7) + 7 + 4) % 7 + 1);
  s += ',';
  PutSlashDate(s, start_day);
  s += ",0";
}

std::string BaseFileName(const std::string& out) {
  size_t slash = out.find_last_of('/');
  std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return base;
}

// One transfer of a session, drawn from the session's own stream.
struct Transfer {
  bool inbound;
  int64_t bytes, attachments, duration;
  int result;
};

Transfer DrawTransfer(Rng& r, const Host& h, bool partial_last) {
  Transfer t;
  t.inbound = r.Below(2) == 0;
  int64_t scale = r.Range(0, 9);  // sizes spread over orders of magnitude
  t.bytes = r.Range(200, 2000) * (scale < 6 ? 1 : scale < 9 ? 10 : 50);
  uint64_t a = r.Below(100);
  t.attachments = a < 80 ? 0 : a < 95 ? 1 : r.Range(2, 4);
  t.duration = h.speed > 0 ? std::max<int64_t>(1, t.bytes * 10 / h.speed) : std::max<int64_t>(1, t.bytes / 20000);
  uint64_t res = r.Below(1000);
  t.result = partial_last ? (res < 500 ? 1 : 255) : res < 960 ? 0 : res < 985 ? 1 : 255;
  return t;
}

void WriteCallsAndTransfers(const Options& o, World& w, int64_t start_day, Totals& tot, LineWriter& calls,
                            LineWriter& trans) {
  Rng rng(StreamSeed(o.seed, 2));
  const uint64_t tr_seed = StreamSeed(o.seed, 3);
  const int64_t span = o.days * 86400;
  const int64_t C = o.calls;

  // Planned hub hangs: silences of 61 to 180 minutes after an internet call, spread over
  // the period; their time is kept out of the spacing of the ordinary calls.
  Rng plan(StreamSeed(o.seed, 4));
  int64_t hang_count = C > 0 ? 1 + C / 2000 : 0;
  hang_count = std::min<int64_t>(hang_count, span / (4 * 180 * 60));
  std::vector<int64_t> hang_len;  // hang_count entries, at most span / 43200
  int64_t hang_budget = 0;
  for (int64_t k = 0; k < hang_count; ++k) {
    hang_len.push_back(plan.Range(61, 180) * 60);
    hang_budget += hang_len.back();
  }
  int64_t serial_changes = C > 0 ? 1 + C / 4000 : 0;
  const int64_t base_span = span - hang_budget;
  const int64_t session_wrap = std::clamp<int64_t>(C / 4, 16, 65536);
  int64_t session = static_cast<int64_t>(rng.Below(static_cast<uint64_t>(session_wrap)));

  int64_t next_hang = 0, hang_offset = 0, next_serial = 0;
  int64_t last_sec = 0, assigned = 0, msg_ref = static_cast<int64_t>(rng.Below(1 << 24));
  std::string line;
  for (int64_t i = 0; i < C; ++i) {
    Host& h = w.hosts[Pick(rng, w.call_cum)];
    uint64_t r1024 = rng.Below(1024);
    int64_t sec = static_cast<int64_t>(static_cast<unsigned __int128>(base_span) *
                                       static_cast<uint64_t>(i * 1024 + static_cast<int64_t>(r1024)) /
                                       static_cast<uint64_t>(C * 1024));
    sec = std::max(last_sec, sec + hang_offset);
    last_sec = sec;
    const int64_t day = start_day + sec / 86400;
    const int64_t minute = (sec % 86400) / 60;

    const bool originate = rng.Chance(h.originate_ppm);
    uint64_t rr = rng.Below(1000);
    const int result = rr < 860 ? 0 : rr < 890 ? 1 : rr < 960 ? 2 : rr < 970 ? 127 : 255;
    const bool session_error = rng.Chance(10000);

    // Transfers owed so far are handed to sessions that carried mail.
    int64_t k = 0;
    const int64_t quota = C > 0 ? static_cast<int64_t>(static_cast<unsigned __int128>(o.transfers) *
                                                       static_cast<uint64_t>(i + 1) / static_cast<uint64_t>(C))
                                : 0;
    const int64_t owed = quota - assigned;
    const uint64_t jitter = rng.Below(1024);
    if ((result == 0 || result == 1) && owed > 0) {
      k = std::max<int64_t>(owed * static_cast<int64_t>(jitter) / 512, 0);
      if (i == C - 1) k = owed;
      k = std::min(k, o.transfers - assigned);
    }
    assigned += k;
    const uint64_t call_seed = tr_seed + static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
    int64_t in_time = 0, out_time = 0;
    {
      Rng tr(call_seed);
      for (int64_t j = 0; j < k; ++j) {
        Transfer t = DrawTransfer(tr, h, result == 1 && j == k - 1);
        (t.inbound ? in_time : out_time) += t.duration;
      }
    }
    int64_t setup = result == 0 || result == 1 ? rng.Range(15, 120) : rng.Range(8, 60);
    int64_t total = in_time + out_time + setup;
    if (session_error) {
      // Very long or negative set-up times, as a hub's own miscalculations give.
      total = rng.Below(2) == 0 ? in_time + out_time + rng.Range(1001, 90000) : in_time + out_time - rng.Range(1, 30);
      ++tot.session_errors;
    }
    // A hub whose serial number changes; reported only once the hub knows the host.
    const bool valid = !session_error;
    if (next_serial < serial_changes && i >= (next_serial * 2 + 1) * C / (serial_changes * 2) && valid &&
        h.serial != 0 && h.seen_valid) {
      h.serial += rng.Range(1, 500);
      ++next_serial;
      ++tot.serial_changes;
    }
    if (valid && h.serial != 0) h.seen_valid = true;
    int speed = h.speed;
    if (speed > 2400 && rng.Below(10) == 0) speed /= 2;  // a poor line falls back

    line = "1,";
    PutInt(line, static_cast<int64_t>(rng.Range(1, 4)));  // the hub's line number
    line += ',';
    PutSlashDate(line, day);
    line += ',';
    PutInt(line, minute);
    line += originate ? ",O," : ",A,";
    PutHex(line, static_cast<uint64_t>(session), 4);
    line += ',';
    line += h.name;
    line += ',';
    if (h.serial != 0) PutInt(line, h.serial);
    line += ',';
    PutInt(line, h.sess_ver);
    line += ',';
    PutInt(line, k);
    line += ',';
    PutInt(line, total);
    line += ',';
    PutInt(line, out_time);
    line += ',';
    PutInt(line, in_time);
    line += ',';
    PutInt(line, h.con_type);
    line += ',';
    PutInt(line, speed);
    line += ',';
    PutInt(line, result);
    calls.Write(line);
    ++tot.calls;

    Rng tr(call_seed);
    for (int64_t j = 0; j < k; ++j) {
      Transfer t = DrawTransfer(tr, h, result == 1 && j == k - 1);
      line = "3,";
      PutHex(line, static_cast<uint64_t>(session), 4);
      line += ',';
      PutHex(line, static_cast<uint64_t>(msg_ref++) & 0xFFFFFFFFu, 8);
      line += ',';
      PutInt(line, t.duration);
      line += t.inbound ? ",I," : ",O,";
      PutInt(line, t.bytes);
      line += ',';
      PutInt(line, t.attachments);
      line += ',';
      PutInt(line, t.result);
      trans.Write(line);
      ++tot.transfers;
      tot.transfer_bytes += t.bytes;
    }

    if (next_hang < hang_count && h.con_type == 3 && i >= (next_hang * 2 + 1) * C / (hang_count * 2)) {
      hang_offset += hang_len[static_cast<size_t>(next_hang++)];
      ++tot.hangs;
    }
    session = (session + 1) % session_wrap;
  }
}

// ---------------------------------------------------------------- MHS log file

// An address line's text for a user: mostly user@host, for the hub's own users now and
// then the "." or ":" forms, which the log reader gives the hub's host.
void PutAddress(std::string& s, Rng& r, const std::string& user, const std::string& host, bool own, bool colon_ok) {
  const bool upper = r.Below(5) == 0;
  uint64_t form = own ? r.Below(100) : 99;
  if (form < 8) {
    s += upper ? user : Lower(user);
    s += upper ? ".MAIL" : ".mail";
  } else if (form < 12 && colon_ok) {
    s += upper ? user : Lower(user);
    s += ':';
  } else {
    s += upper ? user : Lower(user);
    s += '@';
    s += upper ? host : Lower(host);
  }
}

struct Party {
  const std::string* user;
  const std::string* host;
  bool own;
};

Party HubUser(Rng& r, const World& w) { return {&w.hub_users[Pick(r, w.hub_user_cum)], &w.hub, true}; }

Party OtherUser(Rng& r, const World& w, size_t host) {
  const Host& h = w.hosts[host];
  return {&h.users[Pick(r, h.user_cum)], &h.name, false};
}

Party AnyOtherUser(Rng& r, const World& w) { return OtherUser(r, w, Pick(r, w.mail_cum)); }

void WriteLog(const Options& o, const World& w, int64_t start_day, Totals& tot, LineWriter& log) {
  Rng r(StreamSeed(o.seed, 5));
  const int64_t N = o.messages;
  const int64_t span = o.days * 86400;
  const int64_t t0 = start_day * 86400;
  std::string line;

  auto start_lines = [&] {
    line = "*  Start: Message Handling Service";
    log.Write(line, true);
    line = "[Host \"" + w.hub + "\"]";
    log.Write(line, true);
  };
  auto date_line = [&](int64_t sec, const std::string& text) {
    line = "* ";
    PutLogStamp(line, t0 + sec);
    line += "  ";
    line += text;
    log.Write(line);
  };
  // A message line and its recipient line.
  auto pair = [&](const Party& from, const Party& to) {
    line = "  Message from ";
    PutAddress(line, r, *from.user, *from.host, from.own, true);
    log.Write(line);
    line = "      to   ";
    PutAddress(line, r, *to.user, *to.host, to.own, true);
    log.Write(line);
    ++tot.messages;
  };

  start_lines();
  date_line(0, "Log opened");
  int64_t written = 0, last = 0, day = 0, queue_no = 0;
  bool any_group = N == 0;
  while (written < N || !any_group) {
    any_group = true;
    int64_t sec =
        N > 0 ? static_cast<int64_t>(static_cast<unsigned __int128>(span - 60) *
                                     static_cast<uint64_t>(written * 1024 + static_cast<int64_t>(r.Below(1024))) /
                                     static_cast<uint64_t>(N * 1024))
              : span / 2;
    sec = std::max(last, sec);
    last = sec;
    // Days end now and then with the hub stopped and started again.
    while (sec / 86400 > day) {
      ++day;
      if (r.Below(4) == 0) {
        date_line(std::max(last, day * 86400 - 2), "Stop: Message Handling Service");
        start_lines();
        date_line(std::max(last, day * 86400), "Log opened");
      }
    }
    const int64_t left = N - written;
    uint64_t kind = r.Below(100);
    if (kind < 40) {
      // Mail from another host: a call, the host's mail, its messages for the hub.
      size_t hi = Pick(r, w.mail_cum);
      const Host& h = w.hosts[hi];
      date_line(sec, (r.Below(2) == 0 ? "Call to " : "Incoming call from ") + h.name);
      line = "  Mail from host ";
      line += h.name;
      line += " (Session ";
      PutHex(line, r.Below(65536), 4);
      line += ')';
      log.Write(line);
      int64_t n = std::min<int64_t>(r.Range(1, 6), left);
      for (int64_t j = 0; j < n; ++j) {
        Party to = r.Below(100) < 85 ? HubUser(r, w) : AnyOtherUser(r, w);
        pair(OtherUser(r, w, hi), to);
      }
      written += n;
    } else if (kind < 60) {
      // Local delivery between the hub's own users.
      date_line(sec, "Local delivery");
      int64_t n = std::min<int64_t>(r.Range(1, 4), left);
      for (int64_t j = 0; j < n; ++j) pair(HubUser(r, w), HubUser(r, w));
      written += n;
    } else if (kind < 90) {
      // Routing: senders with one or more recipients, some of them undeliverable.
      date_line(sec, "Routing messages:");
      int64_t senders = r.Range(1, 3);
      int64_t n = 0;
      for (int64_t s = 0; s < senders && n < left; ++s) {
        Party from = r.Below(100) < 75 ? HubUser(r, w) : AnyOtherUser(r, w);
        line = "  Routing msg from ";
        PutAddress(line, r, *from.user, *from.host, from.own, false);
        log.Write(line);
        int64_t rc = std::min<int64_t>(r.Range(1, 4), left - n);
        for (int64_t j = 0; j < rc; ++j) {
          Party to = r.Below(100) < 70 ? AnyOtherUser(r, w) : HubUser(r, w);
          line = "    -> ";
          PutAddress(line, r, *to.user, *to.host, to.own, false);
          uint64_t e = r.Below(1000);
          if (e < 25) {
            line += e < 8 ? "  No rights" : e < 17 ? "  Unknown user" : "  Unreachable host";
            ++tot.delivery_errors;
          }
          log.Write(line);
          ++tot.messages;
          ++tot.routed;
        }
        n += rc;
      }
      written += n;
    } else if (kind < 97) {
      // A queue of mail waiting at another host: sizes only.
      const Host& h = w.hosts[Pick(r, w.mail_cum)];
      std::string text = "Mail from host " + h.name + " queue ";
      PutInt(text, ++queue_no);
      date_line(sec, text);
      int64_t n = r.Range(1, 5);
      for (int64_t j = 0; j < n; ++j) {
        line = "  Message ";
        PutHex(line, r.Below(65536), 4);
        line += " Size ";
        PutInt(line, r.Range(100, 3000) * (r.Below(4) == 0 ? 20 : 1));
        line += " bytes, ";
        PutInt(line, r.Below(5) == 0 ? r.Range(1, 3) : 0);
        line += " Attachments";
        log.Write(line);
        ++tot.queued_sizes;
      }
    } else {
      const Host& h = w.hosts[Pick(r, w.mail_cum)];
      date_line(sec, "Internet connection to " + h.name + " opened");
    }
  }
  date_line(std::max(last, span - 1), "Stop: Message Handling Service");
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  const int64_t start_day = ParseStart(o.start);
  const uint32_t damage_ppm = static_cast<uint32_t>(o.damage * 1000000.0 + 0.5);

  Rng world_rng(StreamSeed(o.seed, 1));
  World w = MakeWorld(o, world_rng);
  Rng damage(StreamSeed(o.seed, 6));
  const std::string base = BaseFileName(o.out);
  const int64_t hub_serial = Rng(StreamSeed(o.seed, 7)).Range(10000, 99999);
  Totals tot;
  std::string header;

  LineWriter calls(o.out + ".C00", o.dos, damage_ppm, true, &damage);
  LineWriter trans(o.out + ".T00", o.dos, damage_ppm, true, &damage);
  PutHeader(header, base + ".C00", o, hub_serial, start_day);
  calls.Write(header, true);
  PutHeader(header, base + ".T00", o, hub_serial, start_day);
  trans.Write(header, true);
  WriteCallsAndTransfers(o, w, start_day, tot, calls, trans);
  calls.Close();
  trans.Close();

  LineWriter log(o.out + ".L00", o.dos, damage_ppm, false, &damage);
  WriteLog(o, w, start_day, tot, log);
  log.Close();

  std::printf(
      "%s.C00 lines=%lld bytes=%lld damaged=%lld calls=%lld session_errors=%lld "
      "planned_hangs=%lld serial_changes=%lld\n",
      o.out.c_str(), static_cast<long long>(calls.lines()), static_cast<long long>(calls.bytes()),
      static_cast<long long>(calls.damaged()), static_cast<long long>(tot.calls),
      static_cast<long long>(tot.session_errors), static_cast<long long>(tot.hangs),
      static_cast<long long>(tot.serial_changes));
  std::printf(
      "%s.L00 lines=%lld bytes=%lld damaged=%lld messages=%lld routed=%lld "
      "delivery_errors=%lld size_lines=%lld\n",
      o.out.c_str(), static_cast<long long>(log.lines()), static_cast<long long>(log.bytes()),
      static_cast<long long>(log.damaged()), static_cast<long long>(tot.messages), static_cast<long long>(tot.routed),
      static_cast<long long>(tot.delivery_errors), static_cast<long long>(tot.queued_sizes));
  std::printf("%s.T00 lines=%lld bytes=%lld damaged=%lld transfers=%lld transfer_bytes=%lld\n", o.out.c_str(),
              static_cast<long long>(trans.lines()), static_cast<long long>(trans.bytes()),
              static_cast<long long>(trans.damaged()), static_cast<long long>(tot.transfers),
              static_cast<long long>(tot.transfer_bytes));
  return 0;
}
