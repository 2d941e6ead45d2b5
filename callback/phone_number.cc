/*
 * Turns the caller's number on record into the string to dial, through two keyboard dialogues
 * working on the same user record. ConfirmNumber loops until the number is accepted and leaves it
 * with dashes; ChooseDialForm reduces it to digits and puts the chosen form in the shared state.
 * Both poll for a key and test the carrier on each pass.
 */
#include "callback/phone_number.h"

#include "doorlink/door_link.h"
#include "hostdata/user_data.h"
#include "platform/local_console.h"
#include "platform/program_end.h"
#include "terminal/colour_output.h"
#include "terminal/line_input.h"
#include "terminal/screen_texts.h"
#include "terminal/screens.h"

namespace torniq {

namespace {
constexpr std::size_t kPhoneNumberMax = 12;
constexpr std::size_t kDialStringMax = 15;
constexpr uint8_t kCyanOnBlack = 3;
constexpr int kPlainEcho = 0;
constexpr int16_t kPhoneFieldMax = 12;

// From the 4th character on (1-based), or empty when the text is shorter.
std::string_view From4th(std::string_view text) {
  // substr throws when its start lies past the end, so shorter text has to be caught first.
  return text.size() > 3 ? text.substr(3) : std::string_view();
}
}  // namespace

Bytes DigitsOnly(std::string_view text) {
  Bytes out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

Bytes FormatPhone(std::string_view text) {
  auto part = [&](std::size_t from, std::size_t count) {
    // The test keeps substr from throwing on a short number: 6125550 gives 612-555-0, and an empty
    // text gives just the two dashes.
    return from < text.size() ? Bytes(text.substr(from, count)) : Bytes();
  };
  return part(0, 3) + "-" + part(3, 3) + "-" + part(6, 4);
}

std::optional<Bytes> DialStringFor(uint8_t key, std::string_view digits) {
  // The "1" is appended to, not prefixed with operator+: g++ 12 at -O3 warns
  // of an overlapping copy in the prefix form (-Wrestrict) that cannot happen.
  switch (key) {
    // For 6125550142 the three keys give 16125550142, 15550142 and 5550142.
    case '1':
      return Cut(Bytes("1").append(digits), kDialStringMax);
    case '2':
      return Cut(Bytes("1").append(From4th(digits)), kDialStringMax);
    case '3':
      return Cut(Bytes(From4th(digits)), kDialStringMax);
    default:
      return std::nullopt;
  }
}

Bytes EnteredNumber(std::string_view typed) {
  Bytes digits = DigitsOnly(typed);
  // A ten-digit entry starting with 1 stays whole; 16125550142 becomes 6125550142.
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  return digits;
}

NumberEntry::Choice NumberEntry::WaitForChoice() {
  DoorLink& link = parts_.link;
  parts_.input.CheckKeysCanArrive();
  for (;;) {
    if (!link.DoorCarrier()) parts_.end.EndDoor();
    if (!link.DoorKeyReady()) continue;
    uint8_t key = link.DoorGetKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 0x20);
    // A RETURN alone is no answer to the three-way question: it is ignored
    // like any other key, so the caller has to pick one of C, E and Q.
    switch (key) {
      case 'C':
        parts_.out.ShowText(screen_text::kEchoContinue);
        return Choice::kContinue;
      case 'E':
        parts_.out.ShowText(screen_text::kEchoEdit);
        return Choice::kEdit;
      case 'Q':
        parts_.out.ShowText(screen_text::kEchoQuit);
        return Choice::kQuit;
      default:
        break;
    }
  }
}

void NumberEntry::ConfirmNumber() {
  UserRecord& record = parts_.user.record();
  for (;;) {
    parts_.link.DoorPurgeInput();
    // Digits are taken out first because the record may hold dashes already, or bare digits after
    // an edit; both come out alike.
    record.SetPhoneNumber(
        Cut(FormatPhone(Cut(DigitsOnly(record.PhoneNumber()), kPhoneNumberMax)), kPhoneNumberMax));
    parts_.screens.NumberConfirmScreen(record.PhoneNumber());
    Choice choice = WaitForChoice();
    if (choice == Choice::kQuit) {
      // Set before EndDoor, which must not return: control would otherwise run on into the edit
      // step.
      parts_.state.outcome = RunOutcome{"quit", {{"step", "number"}}};
      parts_.end.EndDoor();
    }
    parts_.console.Attribute(kCyanOnBlack);
    if (choice == Choice::kContinue) return;
    parts_.screens.EditNumberPrompt();
    Bytes typed = parts_.input.EditField(kPlainEcho, kPhoneFieldMax);
    // Looks at the raw entry, since EnteredNumber drops the symbols; each new entry overwrites the
    // flag, so a clean one clears it.
    entry_had_symbol_ = typed.find_first_of("*#") != Bytes::npos;
    record.SetPhoneNumber(Cut(EnteredNumber(typed), kPhoneNumberMax));
  }
}

void NumberEntry::ChooseDialForm() {
  UserRecord& record = parts_.user.record();
  parts_.screens.DialChoiceScreen(record.PhoneNumber());
  // DialStringFor cuts by position, so the dashes must go first: 612-555-0142 would yield
  // -555-0142 for key 3.
  record.SetPhoneNumber(Cut(DigitsOnly(record.PhoneNumber()), kPhoneNumberMax));
  DoorLink& link = parts_.link;
  parts_.input.CheckKeysCanArrive();
  for (;;) {
    if (!link.DoorCarrier()) parts_.end.EndDoor();
    if (!link.DoorKeyReady()) continue;
    const uint8_t key = link.DoorGetKey();
    std::optional<Bytes> dial = DialStringFor(key, record.PhoneNumber());
    if (dial) {
      parts_.state.DialString = *dial;
      // Holds the key's character, '1' to '3', not its numeric value.
      parts_.state.DialForm = key;
      return;
    }
  }
}

}  // namespace torniq
