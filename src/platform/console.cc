// The code page 437 table, the plain console and the choice between plain and
// terminal mode. The plain console converts every byte to UTF-8 on its way out
// (control bytes as their glyphs), so text never reaches a terminal as a control
// sequence; it collects output in one large buffer and writes it in big blocks.
#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "platform/curses_console.h"
#include "platform/files.h"
#include "platform/interrupts.h"

namespace veskor::platform {

namespace {

// Index: the code page 437 byte; value: what the screen shows, as UTF-8.
constexpr std::string_view kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫",  "☼",        "►", "◄", "↕", "‼",
    "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ",  "!", "\"", "#",        "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4",  "5", "6",  "7",        "8", "9", ":", ";",
    "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I", "J",  "K",        "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^",  "_",        "`", "a", "b", "c",
    "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",  "q", "r",  "s",        "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü", "é", "â", "ä",  "à", "å",  "ç",        "ê", "ë", "è", "ï",
    "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ",  "Ö", "Ü",  "¢",        "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«",  "»",        "░", "▒", "▓", "│",
    "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└",  "┴", "┬",  "├",        "─", "┼", "╞", "╟",
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘",  "╒", "╓",  "╫",        "╪", "┘", "┌", "█",
    "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ",  "Θ", "Ω",  "δ",        "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■",  "\xC2\xA0",
};

// The end of the run of printable ASCII (0x20 to 0x7E) in `text` from `from`: the
// first other byte's position, or the size. Sixteen bytes are tested at a time; the
// last piece is tested as the sixteen bytes ending at the end of the text (bytes
// already tested again), and a text shorter than sixteen bytes is first taken into
// a block filled with blanks.
size_t PrintableRunEnd(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
#ifdef __SSE2__
  // As signed bytes, printable ASCII is 0x20 to 0x7E.
  const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
  auto others = [&](const char* at) {  // a bit for each byte that is not printable
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    return static_cast<unsigned>(_mm_movemask_epi8(ok)) ^ 0xFFFFu;
  };
  if (n - i >= 16) {
    for (; i + 16 <= n; i += 16)
      if (unsigned mask = others(text.data() + i)) return i + static_cast<size_t>(__builtin_ctz(mask));
    if (i == n) return n;
    const size_t last = n - 16;
    unsigned mask = others(text.data() + last);
    return mask ? last + static_cast<size_t>(__builtin_ctz(mask)) : n;
  }
  if (n - i >= 4) {
    alignas(16) char block[16];
    std::memset(block, ' ', sizeof block);
    const size_t size = n - i;
    if (size >= 8) {
      std::memcpy(block, text.data() + i, 8);
      std::memcpy(block + size - 8, text.data() + n - 8, 8);
    } else {
      std::memcpy(block, text.data() + i, 4);
      std::memcpy(block + size - 4, text.data() + n - 4, 4);
    }
    unsigned mask = others(block);
    return mask ? i + static_cast<size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  while (i < n && static_cast<unsigned char>(text[i] - 0x20) < 0x5F) i++;
  return i;
}

// Reads one key from the terminal on standard input with echo and line editing
// off, and puts the terminal back as it was. The rest of an escape sequence
// (a cursor or function key) is read with it so it does not count as more keys.
void ReadOneKey() {
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  unsigned char key = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR && PendingInterrupt() == 0);
  if (n == 1 && key == 0x1B) {
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;  // a tenth of a second: the rest of a sequence comes at once
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      unsigned char rest[16];
      while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
      }
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  StopIfInterrupted();  // a signal that ends the run ended the wait: the terminal is back
}

// Calls `put` with the pieces plain mode writes for `text`, in order: printable ASCII
// stands for itself and goes out in runs, every other byte as its glyph.
template <typename Put>
void ForEachPlainPiece(std::string_view text, Put&& put) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t run = PrintableRunEnd(text, i);
    put(text.substr(i, run - i));
    if (run == text.size()) break;
    put(kCp437[static_cast<unsigned char>(text[run])]);
    i = run + 1;
  }
}

class PlainConsole : public Console {
 public:
  explicit PlainConsole(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}
  ~PlainConsole() override {
    // No failure report from here: the run is already ending.
    if (failed_ == 0) WriteAll(fd_, buffer_.get(), used_);
  }

  void Write(std::string_view text) override {
    ForEachPlainPiece(text, [this](std::string_view piece) { Put(piece.data(), piece.size()); });
    if (!text.empty()) line_open_ = true;
  }
  void NewLine() override {
    if (used_ == kBufferSize) Flush();
    buffer_[used_++] = '\n';
    line_open_ = false;
  }
  // Screen operations emit nothing themselves; text left without a line end before
  // the cursor moves elsewhere gets one, so that plain output keeps one line per line.
  void ClearScreen() override { EndOpenLine(); }
  void SetWindow(int, int, int, int) override { EndOpenLine(); }
  void GotoXY(int, int) override { EndOpenLine(); }
  void InsertLine() override { EndOpenLine(); }
  int TextAttr() const override { return attr_; }
  void SetTextAttr(int attr) override { attr_ = attr; }
  void Bell() override {
    if (used_ == kBufferSize) Flush();
    buffer_[used_++] = '\a';
  }
  void EndOpenLine() {
    if (line_open_) NewLine();
  }
  void WaitKey() override {
    Flush();
    if (StdinIsTerminal()) ReadOneKey();
  }
  void Flush() override {
    if (used_ == 0) return;
    bool ok = failed_ == 0 && WriteAll(fd_, buffer_.get(), used_);
    int error = errno;
    used_ = 0;
    if (!ok) Failed(error);
  }
  bool WritesPlainBytes() const override { return true; }
  void PutPlainBytes(std::string_view bytes, bool line_open) override {
    Put(bytes.data(), bytes.size());
    line_open_ = line_open;
  }
  void SaveScreen() override { saved_attrs_.push_back(attr_); }
  void RestoreScreen() override {
    if (saved_attrs_.empty()) return;
    attr_ = saved_attrs_.back();
    saved_attrs_.pop_back();
  }

 private:
  // A console that cannot be written ends the run once; what is written to it
  // afterwards (on the way out) is dropped.
  void Failed(int error) {
    if (failed_ != 0) return;
    failed_ = error;
    IoFailure(error, "console");
  }

  // Appends bytes to the buffer, writing it out when they do not fit; a piece larger
  // than the whole buffer goes out directly.
  void Put(const char* data, size_t size) {
    if (size > kBufferSize - used_) {
      Flush();
      if (size > kBufferSize) {
        if (failed_ == 0 && !WriteAll(fd_, data, size)) Failed(errno);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }

  static constexpr size_t kBufferSize = 256 * 1024;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int attr_ = 0x07;
  bool line_open_ = false;  // text written since the last line end
  int failed_ = 0;          // the error of a write that failed: nothing more is written
  std::vector<int> saved_attrs_;
};

}  // namespace

std::string_view Cp437ToUtf8(unsigned char byte) { return kCp437[byte]; }

void AppendPlainText(std::string_view text, std::string& out) {
  ForEachPlainPiece(text, [&out](std::string_view piece) { out.append(piece); });
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::unique_ptr<Console> OpenPlainConsole(int fd) { return std::make_unique<PlainConsole>(fd); }

std::unique_ptr<Console> OpenProcessConsole() {
  // A standard descriptor that is closed is held by /dev/null, so that no file the
  // run opens takes its number (the console would write into it); a console on a
  // closed standard output fails on its first write, as the system reports it.
  bool output_closed = false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) output_closed = true;
    int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  if (output_closed) return OpenPlainConsole(-1);
  const char* term = std::getenv("TERM");
  if (isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0) {
    // The screen needs 80 by 25 cells: on a smaller terminal it would lose its right
    // columns and its bottom rows (the prompts among them), so plain lines are used.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        (size.ws_col < kScreenColumns || size.ws_row < kScreenRows)) {
      auto console = OpenPlainConsole(STDOUT_FILENO);
      console->WriteLine("The terminal (" + std::to_string(size.ws_col) + " by " + std::to_string(size.ws_row) +
                         ") is smaller than 80 by 25: plain lines are written.");
      return console;
    }
    if (auto console = OpenCursesConsole()) return console;
  }
  return OpenPlainConsole(STDOUT_FILENO);
}

}  // namespace veskor::platform
