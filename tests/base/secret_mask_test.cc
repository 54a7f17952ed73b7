/*
 * Checks that a secret is replaced by a fixed five-letter mask in whatever form it shows up in a
 * text. The first test uses separate SecretMask objects; the other two go through process-wide
 * state set by SetPrintedTextSecret and AddPrintedTextSecret and read by MaskPrintedText. Those
 * two must therefore clean up the password they set.
 */
#include "base/secret_mask.h"

#include <gtest/gtest.h>

namespace rowhaul {
namespace {

TEST(SecretMaskTest, MasksEveryFormOfTheSecret) {
  struct Case {
    const char* name;
    std::string secret;
    std::string text;
    std::string want;
  };
  // The mask does not follow the secret's length: x%61%62%63%64y keeps its outer letters and gives
  // x, five more x and y. A one-letter secret is masked only where it stands apart, so p leaves
  // unsupported whole, while pass is masked even inside bypassed.
  const Case cases[] = {
      {"raw, twice", "s3cr/t", "a s3cr/t b s3cr/t", "a xxxxx b xxxxx"},
      {"all special characters", "a/b?c#d@e:f%g", "u:a/b?c#d@e:f%g@h", "u:xxxxx@h"},
      {"percent-encoded, upper case", "a/b?c", "a%2Fb%3Fc", "xxxxx"},
      {"percent-encoded, lower case", "a/b?c", "a%2fb%3fc", "xxxxx"},
      {"every byte encoded", "abcd", "x%61%62%63%64y", "xxxxxxy"},
      {"partly encoded", "p@ss:w", "p%40ss:w", "xxxxx"},
      {"percent sign encoded and raw", "5%off", "5%25off 5%off", "xxxxx xxxxx"},
      {"decoded form of an escaped secret", "a%41b", "server saw aAb",
       "server saw xxxxx"},
      {"escaped inside a quoted text", "a\"b\\c", R"(parse "a\"b\\c")",
       "parse \"xxxxx\""},
      {"other text untouched", "secret", "Access denied (using password: YES)",
       "Access denied (using password: YES)"},
      {"prefix only is no match", "secret", "secre", "secre"},
      {"empty secret masks nothing", "", "anything", "anything"},
      {"short secret standing apart", "p", "dm://u:p@h:1 p", "dm://u:xxxxx@h:1 xxxxx"},
      {"short secret inside words", "p", "unsupported type", "unsupported type"},
      {"short secret of special characters", "/?", "u:/?@h", "u:xxxxx@h"},
      {"long secret inside a word", "pass", "bypassed", "byxxxxxed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecretMask(c.secret).Apply(c.text), c.want);
  }
}

TEST(SecretMaskTest, PrintedTextMaskIsProcessWide) {
  // Holds only while no earlier test has left this password set.
  EXPECT_EQ(MaskPrintedText("pw=hunter2"), "pw=hunter2");
  SetPrintedTextSecret("hunter2");
  EXPECT_EQ(MaskPrintedText("pw=hunter2"), "pw=xxxxx");
  // An empty secret clears the password, so later tests start without it.
  SetPrintedTextSecret("");
  EXPECT_EQ(MaskPrintedText("pw=hunter2"), "pw=hunter2");
}

TEST(SecretMaskTest, FurtherSecretsAreMaskedBesideThePassword) {
  SetPrintedTextSecret("hunter2");
  AddPrintedTextSecret("wJiejBTlvKCXP/J8GAMUQ");
  AddPrintedTextSecret("FwoGZXIvYXdzEJr");
  EXPECT_EQ(
      MaskPrintedText("pw=hunter2 key=wJalrXUtnFEMI%2FK7MDENG token=FwoGZXIvYXdzEJr"),
      "pw=xxxxx key=xxxxx token=xxxxx");
  // Clears the password alone: secrets added beside it stay masked, here in raw form after the
  // percent-encoded one above, and remain so for the rest of the process.
  SetPrintedTextSecret("");
  EXPECT_EQ(MaskPrintedText("pw=hunter2 key=wJiejBTlvKCXP/J8GAMUQ"),
            "pw=hunter2 key=xxxxx");
}

}  // namespace
}  // namespace rowhaul
