/*
 * Checks the telnet codec on byte strings alone, with no socket. A table of client inputs is run
 * through one parameterized test, which feeds each case read by read into a fresh codec and
 * compares the collected keys and replies as hex text. Separate tests cover what a table row
 * cannot express: the opening offers, the option flags, a pause between reads, every way to cut a
 * stream, and encoding. Each codec must see its reads in order, because half-finished commands and
 * a pending CR carry over between calls.
 */
#include "doordrv/callers/telnet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/test_kit_test.h"

namespace torniq::doordrv {
namespace {

using test_kit::PrintTo;

using namespace std::string_literals;

struct DecodeCase {
  const char* name;
  bool started;                    // our offers went out first
  std::vector<std::string> reads;  // what the client sent, read by read
  std::string keys;                // what the door must get
  std::string reply;               // what must go back to the client
};

// Test names and failure messages show the case's name.
std::string Hex(const std::string& s) {
  // Turns bytes into spaced hex pairs so that NULs, control bytes and FFh are readable in a
  // failure: "a\xFF" gives "61 FF". The loop variable is unsigned because a negative char would
  // index outside the digit table.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, KeysAndReplies) {
  const DecodeCase& c = GetParam();
  TelnetCodec codec;
  // The returned offers are dropped, so reply holds only answers. The call still matters: it marks
  // the offered options as asked, and a client's DO 03h is then taken as an answer and gets no
  // reply, while without it the codec sends WILL 03h.
  if (c.started) codec.Start();
  std::string keys, reply;
  for (const std::string& read : c.reads) codec.Decode(read, keys, reply);
  EXPECT_EQ(Hex(keys), Hex(c.keys));
  EXPECT_EQ(Hex(reply), Hex(c.reply));
}

// Inputs with a NUL need the s suffix, since a plain literal would end at the NUL. Adjacent
// literals are split where a hex escape would swallow the next character, as in "\xF1" "b". An
// octal escape stops after three digits, so "\0003" is a NUL and then the digit 3.
const DecodeCase kDecodeCases[] = {
    {"PlainText", true, {"abc"}, "abc", ""},
    {"IacIacIsOneFF", true, {"a\xFF\xFFz"s}, "a\xFFz", ""},
    {"IacIacSplit", true, {"a\xFF", "\xFFz"}, "a\xFFz", ""},
    {"CrLfIsOneEnter", true, {"12\r\n3"}, "12\r3", ""},
    {"CrNulIsOneEnter", true, {"12\r\0003"s}, "12\r3", ""},
    {"BareCrIsEnter", true, {"12\r3"}, "12\r3", ""},
    {"LfAloneIsEnter", true, {"12\n3"}, "12\r3", ""},
    {"CrLfSplitAcrossReads", true, {"12\r", "\n3"}, "12\r3", ""},
    {"CrNulSplitAcrossReads", true, {"12\r", "\0"s, "3"}, "12\r3", ""},
    {"TwoEnters", true, {"\r\n\r\n"}, "\r\r", ""},
    {"CrCrIsTwoEnters", true, {"\r\r"}, "\r\r", ""},
    {"LfCrIsTwoEnters", true, {"\n\r"}, "\r\r", ""},
    {"LfLfIsTwoEnters", true, {"\n\n"}, "\r\r", ""},
    {"NopBetweenCrAndLf", true, {"\r\xFF\xF1\n"s}, "\r", ""},
    {"NulNotAfterCrPasses", true, {"a\0b"s}, "a\0b"s, ""},
    {"BackspaceAndDeletePass", true, {"1\x08\x7F"}, "1\x08\x7F", ""},
    {"HighBytesPass", true, {"\x80\xFE"}, "\x80\xFE", ""},
    {"TwoByteCommandsStripped",
     true,
     {"a\xFF\xF1"
      "b\xFF\xF6"
      "c\xFF\xF4"
      "d\xFF\xF9"s},
     "abcd",
     ""},
    {"SubnegotiationStripped", true, {"a\xFF\xFA\x18\x00VT100\xFF\xF0z"s}, "az", ""},
    {"SubnegotiationWithIacIac", true, {"\xFF\xFA\x1F\x00\xFF\xFF\x00\x19\xFF\xF0k"s}, "k", ""},
    {"SubnegotiationSplitEverywhere",
     true,
     {"\xFF", "\xFA", "\x18", "\x00"s, "x", "\xFF", "\xF0", "k"},
     "k",
     ""},
    {"NegotiationSplitAcrossReads",
     true,
     {"a\xFF", "\xFB",
      "\x18"
      "b"},
     "ab",
     "\xFF\xFE\x18"},
    // Answers to our own offers are not answered again.
    {"ClientAcceptsOurOffers",
     true,
     {"\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00"s},
     "",
     ""},
    {"ClientRefusesBinary", true, {"\xFF\xFE\x00\xFF\xFC\x00"s}, "", ""},
    // Requests from a client we did not ask.
    {"UnaskedDoSgaIsAccepted", false, {"\xFF\xFD\x03"}, "", "\xFF\xFB\x03"},
    {"UnaskedWillBinaryIsAccepted", false, {"\xFF\xFB\x00"s}, "", "\xFF\xFD\x00"s},
    {"TerminalTypeRefused", true, {"\xFF\xFB\x18"}, "", "\xFF\xFE\x18"},
    {"WindowSizeRefused", true, {"\xFF\xFB\x1F"}, "", "\xFF\xFE\x1F"},
    {"LinemodeRefused", true, {"\xFF\xFB\x22"}, "", "\xFF\xFE\x22"},
    {"ClientEchoRefused", true, {"\xFF\xFB\x01"}, "", "\xFF\xFE\x01"},
    {"DoTimingMarkRefused", true, {"\xFF\xFD\x06"}, "", "\xFF\xFC\x06"},
    // No loops: a request that changes nothing gets no answer.
    {"RepeatedDoEchoAnsweredNever", true, {"\xFF\xFD\x01\xFF\xFD\x01"}, "", ""},
    {"DontOnOptionAlreadyOffIgnored", false, {"\xFF\xFE\x01\xFF\xFC\x03"}, "", ""},
    {"DontAfterAcceptIsAcknowledged", true, {"\xFF\xFD\x01\xFF\xFE\x01"}, "", "\xFF\xFC\x01"},
    {"WontAfterAcceptIsAcknowledged", true, {"\xFF\xFB\x03\xFF\xFC\x03"}, "", "\xFF\xFE\x03"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TelnetDecode, testing::ValuesIn(kDecodeCases),
                         test_kit::CaseName());

TEST(TelnetCodecTest, StartOffersEchoSgaAndBinary) {
  TelnetCodec codec;
  EXPECT_EQ(Hex(codec.Start()), "FF FB 01 FF FB 03 FF FD 03 FF FB 00 FF FD 00");
}

TEST(TelnetCodecTest, OptionStateFollowsTheAnswers) {
  TelnetCodec codec;
  codec.Start();
  std::string keys, reply;
  // DO ECHO, WILL SUPPRESS-GO-AHEAD and DONT BINARY: two acceptances and one refusal of the offers
  // made by Start.
  codec.Decode("\xFF\xFD\x01\xFF\xFB\x03\xFF\xFE\x00"s, keys, reply);
  EXPECT_TRUE(codec.LocalOn(telnet::kEcho));
  EXPECT_TRUE(codec.RemoteOn(telnet::kSuppressGoAhead));
  EXPECT_FALSE(codec.LocalOn(telnet::kBinary));
  EXPECT_FALSE(codec.LocalOn(telnet::kSuppressGoAhead));  // no answer yet
}

// A client's whole opening, as real clients send it, split at every point:
// the door must see the same keys and the client the same answers.
TEST(TelnetCodecTest, EverySplitOfAStreamGivesTheSameResult) {
  // Traced: DO ECHO answers our offer silently, WILL 18h is refused with DONT, and the
  // subnegotiation vanishes. Then come 5, a doubled FFh read as one, CR NUL as one 0Dh, a stripped
  // command, 7, CR LF as one 0Dh, another subnegotiation, q, and a lone LF as 0Dh.
  const std::string stream =
      "\xFF\xFD\x01\xFF\xFB\x18\xFF\xFA\x18\x00xterm\xFF\xF0"
      "5\xFF\xFF\r\x00\xFF\xF1"
      "7\r\n\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0q\n"s;
  const std::string keys_expected = "5\xFF\r7\rq\r";
  const std::string reply_expected = "\xFF\xFE\x18";
  for (std::size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
    // Starting at cut1 yields every division into three reads, with empty ones where cuts coincide
    // or touch an end.
    for (std::size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
      TelnetCodec codec;
      codec.Start();
      std::string keys, reply;
      codec.Decode(stream.substr(0, cut1), keys, reply);
      codec.Decode(stream.substr(cut1, cut2 - cut1), keys, reply);
      codec.Decode(stream.substr(cut2), keys, reply);
      // ASSERT stops at the first bad pair of cuts instead of reporting every later one too.
      ASSERT_EQ(Hex(keys), Hex(keys_expected)) << "cuts at " << cut1 << ", " << cut2;
      ASSERT_EQ(Hex(reply), Hex(reply_expected)) << "cuts at " << cut1 << ", " << cut2;
    }
  }
}

TEST(TelnetCodecTest, LfAfterAPauseIsAnEnterOfItsOwn) {
  TelnetCodec codec;
  codec.Start();
  std::string keys, reply;
  codec.Decode("\r", keys, reply);  // a client in binary mode: bare CR
  codec.InputPaused();
  codec.Decode("\n", keys, reply);  // Ctrl-J, typed later
  // This CR sets the pending state again, so the LF after it is swallowed: four reads give three
  // Enters.
  codec.Decode("\r", keys, reply);
  codec.Decode("\n", keys, reply);  // no pause: the LF of a CR LF
  EXPECT_EQ(Hex(keys), "0D 0D 0D");
}

TEST(TelnetCodecTest, EncodeDoublesFFOnly) {
  // CR, LF and NUL pass through unchanged, with no line-end translation on the way out.
  EXPECT_EQ(Hex(TelnetCodec::Encode("A\xFF\r\n\0B"s)), "41 FF FF 0D 0A 00 42");
  EXPECT_EQ(Hex(TelnetCodec::Encode("\xFF\xFF")), "FF FF FF FF");
  EXPECT_EQ(TelnetCodec::Encode(""), "");
}

}  // namespace
}  // namespace torniq::doordrv
