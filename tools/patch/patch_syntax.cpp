// The patch text's lexer and parser. Statements end at a line break or `;`; inside
// parentheses line breaks are free, so long calls may run over several lines.
#include "tools/patch/patch_syntax.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "core/graph.h"

namespace {

// Token kinds; every token list the lexer hands over ends in exactly one kEnd, which Peek and Next
// rely on to stop.
enum class Tok { kEnd, kNewline, kName, kNumber, kPunct };

// A token with its text and the line and column of its first character.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  TextPlace place;
};

// Names are ASCII-style: a letter or `_` first, then letters, digits or `_`; the cast keeps bytes
// above 127 from reaching isalpha as negative values.
bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// Only ASCII digits, so the lexer's idea of a number does not depend on the locale.
bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string Quote(const std::string& s) { return "`" + s + "`"; }

// Spells a token for error messages; end and newline tokens have no useful text, so they get words
// instead.
std::string Describe(const Token& t) {
  switch (t.kind) {
    case Tok::kEnd: return "the end of the text";
    case Tok::kNewline: return "the end of the line";
    default: return Quote(t.text);
  }
}

class Lexer {
 public:
  explicit Lexer(const std::string& text) : s_(text) {}

  // Produces the whole token list at once, always closed by a kEnd token; on the first bad
  // character or malformed number it stops with `error` set, and the tokens already pushed are
  // left in place.
  bool Run(std::vector<Token>& tokens, std::string& error) {
    while (true) {
      SkipBlanks();
      Token t;
      // The place is taken after blanks and comments are skipped, so it points at the token's
      // first character.
      t.place = {line_, column_};
      if (i_ >= s_.size()) {
        t.kind = Tok::kEnd;
        tokens.push_back(t);
        return true;
      }
      char c = s_[i_];
      // A newline is a token of its own because it ends statements; the parser ignores it only
      // inside parentheses.
      if (c == '\n') {
        t.kind = Tok::kNewline;
        t.text = "\n";
        Advance(1);
      } else if (NameStart(c)) {
        size_t start = i_;
        while (i_ < s_.size() && NameChar(s_[i_])) Advance(1);
        t.kind = Tok::kName;
        t.text = s_.substr(start, i_ - start);
      } else if (Digit(c) || (c == '.' && Digit(At(1))) || (c == '-' && (Digit(At(1)) || At(1) == '.'))) {
        if (!Number(t, error)) return false;
      } else if (c == '.' && At(1) == '.') {
        t.kind = Tok::kPunct;
        t.text = "..";
        Advance(2);
      } else if (std::strchr("=(),:{}@;-", c) != nullptr) {
        t.kind = Tok::kPunct;
        t.text = std::string(1, c);
        Advance(1);
      } else {
        // Printable characters are quoted in the message; others are shown by their byte value.
        error = Where(t.place) + "unexpected character " +
                (std::isprint(static_cast<unsigned char>(c)) ? "'" + std::string(1, c) + "'"
                                                             : "with code " + std::to_string(static_cast<unsigned char>(c)));
        return false;
      }
      tokens.push_back(t);
    }
  }

  // Formats a place as "LINE:COLUMN: ", the prefix of every error message.
  static std::string Where(TextPlace p) { return std::to_string(p.line) + ":" + std::to_string(p.column) + ": "; }

 private:
  // Looks ahead k characters, giving '\0' past the end so callers need no bounds checks.
  char At(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  // All movement goes through here so line and column stay in step; a newline moves to column 1 of
  // the next line, and every other byte counts as one column.
  void Advance(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (s_[i_] == '\n') {
        line_ += 1;
        column_ = 1;
      } else {
        column_ += 1;
      }
      i_ += 1;
    }
  }
  // Skips spaces, tabs and '\r' (so CRLF text reads like LF text) and `#` comments; a comment
  // stops before its newline, so the newline still ends the statement.
  void SkipBlanks() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        Advance(1);
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') Advance(1);
      } else {
        break;
      }
    }
  }
  // Decimal numbers (with a fraction and an exponent when they are constants) and 0x... hex.
  bool Number(Token& t, std::string& error) {
    // `start` includes a leading `-`, so the token text keeps the sign.
    size_t start = i_;
    if (s_[i_] == '-') Advance(1);
    // Hex takes no fraction or exponent; "0x" with no digits still lexes and is refused later by
    // TokenInteger.
    if (At(0) == '0' && (At(1) == 'x' || At(1) == 'X')) {
      Advance(2);
      while (std::isxdigit(static_cast<unsigned char>(At(0)))) Advance(1);
    } else {
      while (Digit(At(0))) Advance(1);
      // A `.` directly followed by another `.` is a range, not a fraction, so "36..59" stops the
      // number at 36.
      if (At(0) == '.' && At(1) != '.') {
        Advance(1);
        while (Digit(At(0))) Advance(1);
      }
      // An exponent counts only when a digit, or a sign and a digit, follows the `e`; in "2e" the
      // `e` is left over and then caught as malformed.
      if ((At(0) == 'e' || At(0) == 'E') && (Digit(At(1)) || ((At(1) == '+' || At(1) == '-') && Digit(At(2))))) {
        // Consumes the `e` and either the sign or the first digit; the loop takes the rest.
        Advance(2);
        while (Digit(At(0))) Advance(1);
      }
    }
    // A number running straight into a letter, digit or single `.` is refused as one piece, e.g.
    // "12ab" or "1.2.3", rather than splitting into two tokens.
    if (NameChar(At(0)) || (At(0) == '.' && At(1) != '.')) {
      while (NameChar(At(0)) || At(0) == '.') Advance(1);
      error = Where(t.place) + "malformed number " + Quote(s_.substr(start, i_ - start));
      return false;
    }
    t.kind = Tok::kNumber;
    t.text = s_.substr(start, i_ - start);
    return true;
  }

  // A reference to the caller's text, so the text must outlive the lexer, as it does in
  // ParsePatchSyntax.
  const std::string& s_;
  size_t i_ = 0;
  int line_ = 1, column_ = 1;
};

// True for "0x…" or "-0x…"; only ever given number tokens, whose text is never empty.
bool IsHex(const std::string& s) {
  size_t k = s[0] == '-' ? 1 : 0;
  return s.size() > k + 1 && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X');
}

// An integer token: decimal or 0x hexadecimal, within what 32 bits hold.
bool TokenInteger(const Token& t, int64_t& value) {
  // Decimal "1e5" or "2.5" fails here, because from_chars stops at the `e` or `.` and the pointer
  // check at 180 rejects the leftover.
  if (t.kind != Tok::kNumber) return false;
  const std::string& s = t.text;
  bool negative = s[0] == '-';
  size_t k = negative ? 1 : 0;
  int base = 10;
  if (IsHex(s)) {
    k += 2;
    base = 16;
  }
  // Rejects a bare "0x" or "-0x" with no digits.
  if (k >= s.size()) return false;
  uint64_t v = 0;
  auto r = std::from_chars(s.data() + k, s.data() + s.size(), v, base);
  // Magnitudes up to 0xFFFFFFFF are accepted, so "-0xFFFFFFFF" becomes -4294967295; callers check
  // their own range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return false;
  value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

// The float's IEEE bit pattern, copied bytewise to avoid an aliasing cast.
uint32_t FloatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A recursive-descent parser that writes straight into `out_`; every method returns false on the
// first error, which Fail keeps in `error_`.
class Parser {
 public:
  Parser(std::vector<Token> tokens, PatchSyntax& out) : t_(std::move(tokens)), out_(out) {}

  bool Run(std::string& error) {
    bool ok = Statements(kTop);
    if (ok && Peek().kind != Tok::kEnd) ok = Fail(Peek(), "unexpected " + Describe(Peek()));
    // Only the first failure recorded by Fail is reported, however many callers return false after
    // it.
    if (!ok) error = error_;
    return ok;
  }

 private:
  // Where statements are being read: top level, a voice block, a channel block, or a voice block
  // inside a channel; it decides which statements are allowed and whether nodes are per-voice.
  enum Context { kTop, kVoice, kChannel, kChannelVoice };

  // ---- tokens ----
  const Token& Peek(size_t ahead = 0) {
    // Looks `ahead` tokens forward without moving; while inside parentheses (depth_ > 0) newlines
    // are passed over, and the walk never goes beyond the final kEnd.
    size_t k = pos_;
    while (true) {
      while (depth_ > 0 && t_[k].kind == Tok::kNewline) ++k;
      if (ahead == 0) return t_[k];
      if (t_[k].kind == Tok::kEnd) return t_[k];
      ++k;
      --ahead;
    }
  }
  // Consumes one token, skipping newlines inside parentheses the same way Peek does; at kEnd it
  // stays put, so reading past the end keeps returning kEnd.
  Token Next() {
    while (depth_ > 0 && t_[pos_].kind == Tok::kNewline) ++pos_;
    Token t = t_[pos_];
    if (t.kind != Tok::kEnd) ++pos_;
    return t;
  }
  bool IsPunct(const Token& t, const char* p) const { return t.kind == Tok::kPunct && t.text == p; }
  bool Accept(const char* p) {
    if (!IsPunct(Peek(), p)) return false;
    Next();
    return true;
  }
  bool Expect(const char* p, const char* what) {
    if (Accept(p)) return true;
    return Fail(Peek(), std::string("expected ") + what + ", found " + Describe(Peek()));
  }
  bool Fail(const Token& at, const std::string& what) { return Fail(at.place, what); }
  // Keeps only the first message, so the specific error raised deep inside a call is not
  // overwritten by the callers that fail after it.
  bool Fail(TextPlace at, const std::string& what) {
    if (error_.empty()) error_ = Lexer::Where(at) + what;
    return false;
  }
  bool EndOfStatement(const Token& t) const {
    return t.kind == Tok::kNewline || t.kind == Tok::kEnd || IsPunct(t, ";") || IsPunct(t, "}");
  }
  // `}` and the end of text close a statement without being consumed, so the enclosing Statements
  // loop sees them; `voice { a = X() }` therefore needs no line break before `}`.
  bool FinishStatement() {
    const Token& t = Peek();
    if (t.kind == Tok::kNewline || IsPunct(t, ";")) {
      Next();
      return true;
    }
    if (t.kind == Tok::kEnd || IsPunct(t, "}")) return true;
    return Fail(t, "expected the end of the statement, found " + Describe(t));
  }
  bool Integer(int64_t& value, const char* what) {
    Token t = Next();
    if (!TokenInteger(t, value)) return Fail(t, std::string("expected ") + what + ", found " + Describe(t));
    return true;
  }
  // Integer already limits the value to 32 bits, so after the sign check the cast keeps it whole.
  bool WordIndex(uint32_t& value, const char* what) {
    Token at = Peek();
    int64_t v;
    if (!Integer(v, what)) return false;
    if (v < 0) return Fail(at, std::string(what) + " cannot be negative");
    value = static_cast<uint32_t>(v);
    return true;
  }

  // ---- statements ----
  bool Statements(Context context) {
    // Empty statements (blank lines, stray `;`) are skipped; the loop returns on `}` without
    // consuming it, so the block's caller consumes it.
    while (true) {
      const Token& t = Peek();
      if (t.kind == Tok::kNewline || IsPunct(t, ";")) {
        Next();
        continue;
      }
      if (t.kind == Tok::kEnd) {
        if (context != kTop) return Fail(t, "a block is not closed: expected `}`");
        return true;
      }
      if (IsPunct(t, "}")) {
        if (context == kTop) return Fail(t, "`}` closes no block");
        return true;
      }
      if (!Statement(context)) return false;
    }
  }

  // An optional `@N` prefix gives a position; it may only precede a node declaration or `words`.
  bool Statement(Context context) {
    Token first = Peek();
    bool placed = false;
    uint32_t position = 0;
    if (IsPunct(first, "@")) {
      Next();
      if (!WordIndex(position, "a word index after `@`")) return false;
      placed = true;
      first = Peek();
    }
    if (first.kind != Tok::kName) return Fail(first, "expected a statement, found " + Describe(first));
    // The declaration check comes before the keywords, so `words = Foo()` or `gain = Foo()`
    // declares a node with that name.
    const bool declaration = IsPunct(Peek(1), "=");
    if (declaration) return Declaration(context, placed, position);
    const std::string& word = first.text;
    if (word == "words") return Words(placed, position);
    if (placed) return Fail(first, "`@` places node declarations and `words` only");
    if (word == "voice") return VoiceBlock(context);
    if (word == "channel") return ChannelBlock(context);
    if (word == "const") return Const(context);
    if (word == "firstMonoWord") return FirstMonoWord(context);
    // `gain`, `signal` and `list` are keywords only directly in a channel block; elsewhere they
    // fall through to the errors below.
    if (context == kChannel && (word == "gain" || word == "signal" || word == "list")) return ChannelStatement(word);
    if (IsPunct(Peek(1), "(")) {
      return Fail(first, "a node needs a name: write `name = " + word + "(...)`");
    }
    return Fail(first, "unknown statement " + Quote(word));
  }

  bool Declaration(Context context, bool placed, uint32_t position) {
    Token name = Next();
    Next();  // =
    Token unit = Peek();
    if (unit.kind != Tok::kName || !IsPunct(Peek(1), "(")) {
      return Fail(unit, "expected a unit such as `Multiply(a, b)` after " + Quote(name.text + " ="));
    }
    int index = -1;
    if (!Call(context, name.text, name.place, index)) return false;
    // The node is looked up by index after Call returns, because nodes written in place inside it
    // are pushed to `out_.nodes` and may reallocate the vector.
    NodeSyntax& node = out_.nodes[static_cast<size_t>(index)];
    node.placed = placed;
    node.position = position;
    // Only nodes declared directly in a channel block get its number; those in a voice block
    // inside a channel do not.
    if (context == kChannel) node.channel = channel_;
    return FinishStatement();
  }

  // UNIT(args) fields: a node; `name` is "" for a node written in place.
  bool Call(Context context, const std::string& name, TextPlace place, int& index) {
    // `depth_` counts every open parenthesis, not just calls, so the limit also covers stereo
    // pairs and lists.
    Token unit = Next();
    if (depth_ > kMostNesting) return Fail(unit, "nodes written in place nest too deeply; name some of them");
    // The node is pushed before its arguments are read, so a node always comes before the nodes
    // written inside it in both `nodes` and `items`.
    index = static_cast<int>(out_.nodes.size());
    {
      NodeSyntax node;
      node.name = name;
      node.place = name.empty() ? unit.place : place;
      node.unit = unit.text;
      node.unitPlace = unit.place;
      node.perVoice = context == kVoice || context == kChannelVoice;
      out_.nodes.push_back(node);
      out_.items.push_back({false, index});
    }
    Next();  // (
    depth_ += 1;
    // Opens a frame that collects this node's constant uses separately from those of its inner
    // nodes.
    uses_.emplace_back();
    std::vector<ArgSyntax> args;
    if (!Accept(")")) {
      while (true) {
        ArgSyntax arg;
        // `input: value` names the input; two tokens of lookahead tell it apart from a node name
        // given by position.
        if (Peek().kind == Tok::kName && IsPunct(Peek(1), ":")) {
          Token input = Next();
          Next();
          arg.input = input.text;
          arg.inputPlace = input.place;
        }
        if (!Value(context, arg.value)) return false;
        args.push_back(arg);
        if (Accept(")")) break;
        if (!Expect(",", "`,` or `)` after an input")) return false;
      }
    }
    // Lowered before the fields, so a newline after the `)` again ends the statement.
    depth_ -= 1;
    std::vector<FieldTerm> fields;
    if (!Fields(fields)) return false;
    NodeSyntax& node = out_.nodes[static_cast<size_t>(index)];
    node.args = std::move(args);
    node.fields = std::move(fields);
    // The node's own numbers first, then those of the nodes written in it, in the order the
    // records are laid out.
    NodeUses done = std::move(uses_.back());
    uses_.pop_back();
    // E.g. `Mix(Gain(2), 0.5)`: Mix's own list is [0.5] and its inner list is [2], so the result
    // is [0.5, 2]; the combined list goes into the parent's inner list, or into `constUses` for an
    // outermost node.
    done.own.insert(done.own.end(), done.inner.begin(), done.inner.end());
    std::vector<ConstUse>& into = uses_.empty() ? out_.constUses : uses_.back().inner;
    into.insert(into.end(), done.own.begin(), done.own.end());
    return true;
  }

  // Field terms up to the end of the statement (or of the input, for a node in place).
  bool Fields(std::vector<FieldTerm>& fields) {
    while (true) {
      const Token& t = Peek();
      // Stopping at `,` and `)` ends the fields of a node written in place at its input's
      // separator, e.g. `Mix(Gain(x) bits=3, y)`.
      if (EndOfStatement(t) || IsPunct(t, ",") || IsPunct(t, ")")) return true;
      if (t.kind != Tok::kName) return Fail(t, "expected a field name, found " + Describe(t));
      FieldTerm f;
      Token name = Next();
      f.name = name.text;
      f.place = name.place;
      // A field without `=` is kept with its default value, as a bare attribute.
      if (Accept("=")) {
        const Token& v = Peek();
        if (v.kind == Tok::kName) {
          f.value.kind = FieldValue::kName;
          f.value.name = Next().text;
        } else {
          int64_t low;
          if (!Integer(low, "a whole number, a name or a range such as 36..59 as the field's value")) return false;
          f.value.kind = FieldValue::kInteger;
          f.value.low = low;
          // `36..59` lexes as an integer, `..`, and an integer, giving a range.
          if (Accept("..")) {
            int64_t high;
            if (!Integer(high, "a whole number after `..`")) return false;
            f.value.kind = FieldValue::kRange;
            f.value.high = high;
          }
        }
      }
      fields.push_back(f);
    }
  }

  bool Value(Context context, ValueSyntax& v) {
    Token t = Peek();
    v.place = t.place;
    if (IsPunct(t, "@")) {
      Next();
      v.kind = ValueSyntax::kWord;
      return WordIndex(v.word, "a word index after `@`");
    }
    // A stereo pair; depth_ is raised so the two lanes may be split over lines.
    if (IsPunct(t, "(")) {
      Next();
      depth_ += 1;
      uint32_t left, right;
      if (!Float(left) || !Expect(",", "`,` between the two lanes of a stereo constant") || !Float(right) ||
          !Expect(")", "`)` after the two lanes of a stereo constant")) {
        return false;
      }
      depth_ -= 1;
      v.kind = ValueSyntax::kStereo;
      v.left = left;
      v.right = right;
      Use(false, true, left, right, v.place);
      return true;
    }
    // The words inf, nan and float always begin a constant here, so nodes with those names cannot
    // be referred to as inputs.
    if (t.kind == Tok::kNumber || IsPunct(t, "-") || (t.kind == Tok::kName && IsFloatWord(t.text))) {
      uint32_t bits;
      if (!Float(bits)) return false;
      v.kind = ValueSyntax::kMono;
      v.left = v.right = bits;
      Use(false, false, bits, bits, v.place);
      return true;
    }
    // Musical forms are tested before ordinary calls, so `ms(120)` is a value, not an anonymous
    // node.
    if (t.kind == Tok::kName && IsMusicalForm(t.text) && IsPunct(Peek(1), "(")) return Musical(v);
    if (t.kind == Tok::kName) {
      if (IsPunct(Peek(1), "(")) {
        v.kind = ValueSyntax::kCall;
        return Call(context, "", t.place, v.node);
      }
      Next();
      v.kind = ValueSyntax::kName;
      v.name = t.text;
      return true;
    }
    return Fail(t, "expected a node name, a number, a stereo pair (l, r), a node or `@word`, found " + Describe(t));
  }

  // ms(120), hz(800), db(-6) ...: a constant whose bits the assembler works out from the
  // scale of the input it is written at.
  bool Musical(ValueSyntax& v) {
    // The form's name and its `(`; Value has already seen both by lookahead.
    Token form = Next();
    Next();
    Token number = Next();
    // Only a decimal number is taken; hex is refused with its own message.
    if (number.kind != Tok::kNumber || IsHex(number.text)) {
      return Fail(number, "`" + form.text + "(...)` takes a decimal number, such as " + form.text + "(2)");
    }
    double x = 0;
    auto r = std::from_chars(number.text.data(), number.text.data() + number.text.size(), x, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != number.text.data() + number.text.size()) {
      return Fail(number, "malformed number " + Quote(number.text));
    }
    if (!Expect(")", "`)` after the number of a musical value")) return false;
    v.kind = ValueSyntax::kMusical;
    v.form = form.text;
    v.amount = x;
    // Numbers the musical values in text order; the use is recorded with zero bits, which are
    // filled in once the input's scale is known.
    v.musical = out_.musicalCount++;
    Use(false, false, 0, 0, v.place, -1, v.musical);
    return true;
  }

  static bool IsFloatWord(const std::string& s) { return s == "inf" || s == "nan" || s == "float"; }

  // A 32-bit float: a decimal number, inf, -inf, nan, or float(0xBITS) for any bit pattern.
  bool Float(uint32_t& bits) {
    // A leading `-` reaches here as its own token only before `inf`, since "-3" lexes as one
    // number token; "-nan" is refused.
    Token t = Next();
    bool negative = false;
    if (IsPunct(t, "-")) {
      negative = true;
      Token n = Next();
      if (n.kind != Tok::kName || n.text != "inf") return Fail(t, "expected a number after `-`");
      t = n;
    }
    if (t.kind == Tok::kName && t.text == "inf") {
      // The IEEE single-precision patterns for -inf and +inf; 0x7FC00000 below is the quiet NaN.
      bits = negative ? 0xFF800000u : 0x7F800000u;
      return true;
    }
    if (t.kind == Tok::kName && t.text == "nan") {
      bits = 0x7FC00000u;
      return true;
    }
    if (t.kind == Tok::kName && t.text == "float") {
      int64_t v;
      if (!Expect("(", "`(` after `float`")) return false;
      Token at = Peek();
      if (!Integer(v, "the float's bits in hexadecimal, such as float(0x7FC00001)")) return false;
      if (v < 0) return Fail(at, "a float's bits cannot be negative");
      if (!Expect(")", "`)` after the float's bits")) return false;
      bits = static_cast<uint32_t>(v);
      return true;
    }
    if (t.kind != Tok::kNumber) return Fail(t, "expected a number, found " + Describe(t));
    // "0x40" as a constant is refused so it cannot be confused with a float's bits; float(0x40)
    // gives those bits.
    if (IsHex(t.text)) return Fail(t, "write constants as decimal numbers; float(0x...) gives a float by its bits");
    float f = 0;
    auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), f, std::chars_format::general);
    // E.g. "1e39" exceeds the largest 32-bit float and is reported rather than saturated.
    if (r.ec == std::errc::result_out_of_range) return Fail(t, Quote(t.text) + " lies outside the range of a 32-bit float");
    if (r.ec != std::errc() || r.ptr != t.text.data() + t.text.size()) return Fail(t, "malformed number " + Quote(t.text));
    bits = FloatBits(f);
    return true;
  }

  // Records a constant in the current node's own list, or directly in `constUses` when no node is
  // open (a `const` or a channel's gain).
  void Use(bool slot, bool stereo, uint32_t left, uint32_t right, TextPlace place, int constIndex = -1,
           int musical = -1) {
    ConstUse u;
    u.musical = musical;
    u.slot = slot;
    u.constIndex = constIndex;
    u.stereo = stereo;
    u.left = left;
    u.right = right;
    u.place = place;
    (uses_.empty() ? out_.constUses : uses_.back().own).push_back(u);
  }

  bool Words(bool placed, uint32_t position) {
    Token keyword = Next();
    WordsSyntax run;
    run.place = keyword.place;
    run.placed = placed;
    run.position = position;
    // Reads 16-bit words up to the end of the statement; each must lie in 0..0xFFFF, and negative
    // or larger values are refused.
    while (!EndOfStatement(Peek())) {
      Token at = Peek();
      int64_t v;
      if (!Integer(v, "a 16-bit word")) return false;
      if (v < 0 || v > 0xFFFF) return Fail(at, Quote(at.text) + " does not fit in a 16-bit word");
      run.words.push_back(static_cast<uint16_t>(v));
    }
    if (run.words.empty()) return Fail(keyword, "`words` needs at least one word");
    // An item of kind words indexes `wordRuns`, keeping word runs and nodes in one text order for
    // layout.
    out_.items.push_back({true, static_cast<int>(out_.wordRuns.size())});
    out_.wordRuns.push_back(run);
    return FinishStatement();
  }

  // const NAME = VALUE, or const VALUE VALUE ...: constant slots in this order.
  bool Const(Context) {
    Next();
    // `const name = value` makes one named slot; otherwise every value up to the end of the
    // statement makes an anonymous slot in order.
    if (Peek().kind == Tok::kName && IsPunct(Peek(1), "=")) {
      Token name = Next();
      Next();
      ConstSyntax c;
      c.name = name.text;
      c.place = name.place;
      if (!ConstValue(c)) return false;
      AddConst(c);
      return FinishStatement();
    }
    if (EndOfStatement(Peek())) return Fail(Peek(), "`const` needs a value, or `name = value`");
    while (!EndOfStatement(Peek())) {
      ConstSyntax c;
      c.place = Peek().place;
      if (!ConstValue(c)) return false;
      AddConst(c);
    }
    return FinishStatement();
  }
  bool ConstValue(ConstSyntax& c) {
    // A musical value is refused here because its bits depend on the scale of an input, which a
    // slot has none of.
    if (Peek().kind == Tok::kName && IsMusicalForm(Peek().text)) {
      return Fail(Peek(), "`" + Peek().text + "(...)` takes its scale from the input it is written at: write it there, not in `const`");
    }
    // The stereo form `(l, r)`; a mono constant copies its left lane into the right.
    if (Accept("(")) {
      depth_ += 1;
      if (!Float(c.left) || !Expect(",", "`,` between the two lanes of a stereo constant") || !Float(c.right) ||
          !Expect(")", "`)` after the two lanes of a stereo constant")) {
        return false;
      }
      depth_ -= 1;
      c.stereo = true;
      return true;
    }
    if (!Float(c.left)) return false;
    c.right = c.left;
    return true;
  }
  void AddConst(const ConstSyntax& c) {
    out_.consts.push_back(c);
    // The slot's use carries its index into `consts` and goes straight into `constUses`, since no
    // node frame is open at statement level.
    Use(true, c.stereo, c.left, c.right, c.place, static_cast<int>(out_.consts.size() - 1));
  }

  bool FirstMonoWord(Context context) {
    Token keyword = Next();
    if (context != kTop) return Fail(keyword, "`firstMonoWord` belongs at the top level");
    // `firstMonoWord` may appear at most once.
    if (out_.hasFirstMonoWord) return Fail(keyword, "`firstMonoWord` is given twice");
    out_.hasFirstMonoWord = true;
    out_.firstMonoPlace = keyword.place;
    if (!WordIndex(out_.firstMonoWord, "the word index where the constants begin")) return false;
    return FinishStatement();
  }

  bool VoiceBlock(Context context) {
    Token keyword = Next();
    if (context == kVoice || context == kChannelVoice) return Fail(keyword, "voice blocks do not nest");
    if (!Expect("{", "`{` after `voice`")) return false;
    // A voice block inside a channel becomes kChannelVoice, so its nodes are per-voice; nested
    // voice blocks are refused above.
    if (!Statements(context == kChannel ? kChannelVoice : kVoice)) return false;
    // Statements stopped at the `}` without consuming it; this consumes it.
    Next();  // }
    return FinishStatement();
  }

  bool ChannelBlock(Context context) {
    Token keyword = Next();
    if (context != kTop) return Fail(keyword, "channel blocks belong at the top level");
    Token at = Peek();
    int64_t c;
    if (!Integer(c, "a channel number from 0 to 15")) return false;
    // The number must lie from 0 up to kChannelCount minus one.
    if (c < 0 || c >= kChannelCount) return Fail(at, "channels are numbered 0 to 15, not " + std::to_string(c));
    if (!Expect("{", "`{` after the channel number")) return false;
    // Set while the block is read so Declaration and ChannelStatement know the channel; reset to
    // -1 after it.
    channel_ = static_cast<int>(c);
    ChannelSyntax& ch = out_.channels[channel_];
    // A channel number may open several blocks; the place of the first block is the one kept.
    if (!ch.declared) {
      ch.declared = true;
      ch.place = keyword.place;
    }
    if (!Statements(kChannel)) return false;
    Next();  // }
    channel_ = -1;
    return FinishStatement();
  }

  bool ChannelStatement(const std::string& word) {
    Token keyword = Next();
    ChannelSyntax& ch = out_.channels[channel_];
    if (word == "gain" || word == "signal") {
      // Binds to the flag of the statement being read, so gain and signal share one check against
      // being given twice.
      bool& has = word == "gain" ? ch.hasGain : ch.hasSignal;
      if (has) return Fail(keyword, "channel " + std::to_string(channel_) + "'s " + word + " is given twice");
      has = true;
      (word == "gain" ? ch.gainPlace : ch.signalPlace) = keyword.place;
      // Read with kChannel, so nodes written in place here are not per-voice.
      if (!Value(kChannel, word == "gain" ? ch.gain : ch.signal)) return false;
      return FinishStatement();
    }
    if (ch.hasList) return Fail(keyword, "channel " + std::to_string(channel_) + "'s list is given twice");
    ch.hasList = true;
    ch.listPlace = keyword.place;
    if (!Expect("(", "`(` after `list`: list(instrument, ...)")) return false;
    // Raised so the list's items may run over several lines.
    depth_ += 1;
    if (!Accept(")")) {
      while (true) {
        ValueSyntax v;
        if (!Value(kChannel, v)) return false;
        ch.list.push_back(v);
        if (Accept(")")) break;
        if (!Expect(",", "`,` or `)` in the list")) return false;
      }
    }
    depth_ -= 1;
    // Attributes of the list follow its `)`, like a node's fields.
    if (!Fields(ch.listAttributes)) return false;
    return FinishStatement();
  }

  static constexpr int kMostNesting = 64;  // keeps the parser's recursion shallow

  // Numbers used inside the node being parsed: its own, and those of the nodes in it.
  struct NodeUses {
    // `own`: constants written directly in the node's inputs; `inner`: the combined lists of nodes
    // written inside it.
    std::vector<ConstUse> own, inner;
  };
  // One frame per call being parsed, innermost last.
  std::vector<NodeUses> uses_;

  std::vector<Token> t_;
  size_t pos_ = 0;
  // Parentheses open at this point; while above zero, newlines are not seen as tokens.
  int depth_ = 0;
  // The channel whose block is being read, or -1 outside one.
  int channel_ = -1;
  PatchSyntax& out_;
  std::string error_;
};

}  // namespace

bool ParsePatchSyntax(const std::string& text, PatchSyntax& syntax, std::string& error) {
  // Starts from an empty PatchSyntax so nothing from an earlier parse remains; on failure it keeps
  // whatever had been parsed.
  syntax = PatchSyntax();
  std::vector<Token> tokens;
  Lexer lexer(text);
  // The lexer runs over the whole text before parsing begins, so a bad character anywhere is
  // reported before any syntax error.
  if (!lexer.Run(tokens, error)) return false;
  Parser parser(std::move(tokens), syntax);
  return parser.Run(error);
}
