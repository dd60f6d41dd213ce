#include "kit/keys.h"

#include <string_view>

namespace {

enum Modifier { kPlain, kShift, kCtrl, kAlt };

// xterm's modifier parameter is 1 plus a bit set of shift 1, alt 2, ctrl 4;
// the PC keyboard lets Alt win over Ctrl and Ctrl over Shift.
Modifier ModifierOf(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  if (bits & 2) return kAlt;
  if (bits & 4) return kCtrl;
  if (bits & 1) return kShift;
  return kPlain;
}

// Scan code of F1 to F12 (n from 1) with a modifier.
uint8_t FunctionKeyScan(int n, Modifier modifier) {
  static constexpr uint8_t kFirstOfTen[] = {59, 84, 94, 104};
  static constexpr uint8_t kEleven[] = {133, 135, 137, 139};
  if (n <= 10) return static_cast<uint8_t>(kFirstOfTen[modifier] + n - 1);
  return static_cast<uint8_t>(kEleven[modifier] + n - 11);
}

enum EditingKey { kHome, kUp, kPageUp, kLeft, kCentre, kRight, kEnd, kDown, kPageDown, kInsert, kDelete };

// Scan codes of the editing keys; Shift gives the plain codes. 0: none.
uint8_t EditingKeyScan(EditingKey key, Modifier modifier) {
  static constexpr uint8_t kScans[3][11] = {
      {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83},
      {119, 141, 132, 115, 143, 116, 117, 145, 118, 146, 147},
      {151, 152, 153, 155, 0, 157, 159, 160, 161, 162, 163},
  };
  const int row = modifier == kAlt ? 2 : modifier == kCtrl ? 1 : 0;
  return kScans[row][key];
}

// Scan code of the key that types c, for Alt with that key; 0: none.
uint8_t AltScan(uint8_t c) {
  // The letter keys' rows on the PC keyboard, from scan code 16 on.
  static constexpr std::string_view kLetterRows = "qwertyuiop    asdfghjkl     zxcvbnm";
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(16 + kLetterRows.find(static_cast<char>(c)));
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + c - '1');
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 13: return 28;
    case 127: return 14;
    default: return 0;
  }
}

DecodedKey Key(size_t length, uint8_t scan) {
  if (scan == 0) return {DecodedKey::kUnknown, length, 0, 0};
  return {DecodedKey::kKey, length, 0, scan};
}

// The key of a final byte of CSI or SS3 that needs no number.
uint8_t LetterKeyScan(uint8_t final, Modifier modifier) {
  switch (final) {
    case 'A': return EditingKeyScan(kUp, modifier);
    case 'B': return EditingKeyScan(kDown, modifier);
    case 'C': return EditingKeyScan(kRight, modifier);
    case 'D': return EditingKeyScan(kLeft, modifier);
    case 'E': return EditingKeyScan(kCentre, modifier);
    case 'F': return EditingKeyScan(kEnd, modifier);
    case 'H': return EditingKeyScan(kHome, modifier);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKeyScan(final - 'P' + 1, modifier);
    case 'Z': return 15;  // Shift+Tab
    default: return 0;
  }
}

uint8_t TildeKeyScan(int number, Modifier modifier) {
  switch (number) {
    case 1: case 7: return EditingKeyScan(kHome, modifier);
    case 2: return EditingKeyScan(kInsert, modifier);
    case 3: return EditingKeyScan(kDelete, modifier);
    case 4: case 8: return EditingKeyScan(kEnd, modifier);
    case 5: return EditingKeyScan(kPageUp, modifier);
    case 6: return EditingKeyScan(kPageDown, modifier);
    case 11: case 12: case 13: case 14: case 15: return FunctionKeyScan(number - 10, modifier);
    case 17: case 18: case 19: case 20: case 21: return FunctionKeyScan(number - 11, modifier);
    case 23: case 24: return FunctionKeyScan(number - 12, modifier);
    default: return 0;
  }
}

constexpr size_t kLongestSequence = 16;

// bytes[0, 2) is Esc [.
DecodedKey DecodeCsi(const uint8_t* bytes, size_t length, bool at_end) {
  // The Linux console's F1 to F5: Esc [ [ A to E.
  if (length >= 3 && bytes[2] == '[') {
    if (length == 3) return at_end ? Key(3, 0) : DecodedKey{DecodedKey::kNeedMore, 0, 0, 0};
    const uint8_t final = bytes[3];
    return Key(4, final >= 'A' && final <= 'E' ? FunctionKeyScan(final - 'A' + 1, kPlain) : 0);
  }
  int numbers[2] = {0, 0};
  int count = 0;
  bool private_marker = false;
  for (size_t i = 2; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 2 && numbers[count - 1] < 1000) numbers[count - 1] = numbers[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else if (c >= 0x3C && c <= 0x3F) {
      private_marker = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      const size_t used = i + 1;
      if (private_marker) return Key(used, 0);
      const Modifier modifier = ModifierOf(count >= 2 ? numbers[1] : 1);
      if (c == '~') return Key(used, TildeKeyScan(numbers[0], modifier));
      return Key(used, LetterKeyScan(c, modifier));
    } else if (c < 0x20 || c > 0x7E) {
      return Key(i, 0);  // not a sequence after all: drop its start
    }
    if (i + 1 >= kLongestSequence) return Key(i + 1, 0);
  }
  if (at_end) return Key(length, 0);
  return {DecodedKey::kNeedMore, 0, 0, 0};
}

}  // namespace

DecodedKey DecodeKey(const uint8_t* bytes, size_t length, bool at_end) {
  // Ctrl-@ types the code 0, which the PC gives with the scan code of its key.
  if (bytes[0] == 0) return {DecodedKey::kKey, 1, 0, 3};
  if (bytes[0] != 27) return {DecodedKey::kKey, 1, bytes[0], 0};
  if (length == 1) {
    if (at_end) return {DecodedKey::kKey, 1, 27, 0};
    return {DecodedKey::kNeedMore, 0, 0, 0};
  }
  const uint8_t second = bytes[1];
  if (second == '[') return DecodeCsi(bytes, length, at_end);
  if (second == 'O') {
    if (length == 2) {
      if (at_end) return Key(2, AltScan('O'));
      return {DecodedKey::kNeedMore, 0, 0, 0};
    }
    return Key(3, LetterKeyScan(bytes[2], kPlain));
  }
  const uint8_t scan = AltScan(second);
  if (scan != 0) return Key(2, scan);
  return {DecodedKey::kKey, 1, 27, 0};
}
