/*
 * Checks how a DM connection string is split into scheme, user, password, address and parameters,
 * and which message a malformed one yields. The first two tests look at the fields ParseDmUrl
 * returns; the third compares its error texts in full, with the password masked. The last one
 * enters a layer higher, through ReadConnectOptions, where the message text also depends on the
 * language set for the process.
 */
#include "backends/dm/dm_url.h"

#include <gtest/gtest.h>

#include "backends/dm/dm_connect_options.h"
#include "backends/dm/dm_error.h"

namespace rowhaul::dm {
namespace {

TEST(DmUrlTest, ReadsUserInformationAddressAndParameters) {
  struct Case {
    const char* name;
    const char* dsn;
    const char* user;
    const char* password;
    const char* address;
  };
  // The last @ ends the user information and the first colon inside it ends the user name; later
  // colons belong to the password. Escapes are decoded without moving that division: %2f puts a
  // slash into the password, yet the address still starts after the @. Host and port stay one
  // string, so an empty port leaves its colon and IPv6 brackets are kept as written.
  const Case cases[] = {
      {"plain", "dm://u:p@h:5236/db?charset=utf8", "u", "p", "h:5236"},
      {"password with @ and :", "dm://u:p@a:b@h:1/db?charset=utf8", "u", "p@a:b", "h:1"},
      {"user with :", "dm://u:x:p@h:1/db", "u", "x:p", "h:1"},
      {"percent escapes", "dm://u%41:p%2fq%40@h:1/db", "uA", "p/q@", "h:1"},
      {"empty user and port", "dm://:secret@h:/db", "", "secret", "h:"},
      {"bracketed IPv6", "dm://u:p@[::1]:5236/db", "u", "p", "[::1]:5236"},
      {"unbracketed IPv6", "dm://u:p@::1:5236/db", "u", "p", "::1:5236"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DmUrl> url = ParseDmUrl(c.dsn);
    ASSERT_TRUE(url.ok()) << url.status().message();
    EXPECT_EQ(url->scheme, "dm");
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->address, c.address);
  }
}

// Keys that differ only in case are one parameter and the first value stays: TimeZone=0 before
// timezone=5 gives a single "timezone" of "0". Values are decoded as in a query string, %2F to a
// slash and + to a space.
TEST(DmUrlTest, ParametersAreLowerCaseKeysWithFirstValues) {
  Result<DmUrl> url = ParseDmUrl("dm://u:p@h:1/db?TimeZone=0&timezone=5&svcConfPath=%2Fx+y");
  ASSERT_TRUE(url.ok());
  ASSERT_EQ(url->params.size(), 2u);
  EXPECT_EQ(url->params[0], (std::pair<std::string, std::string>("timezone", "0")));
  EXPECT_EQ(url->params[1], (std::pair<std::string, std::string>("svcconfpath", "/x y")));
}

TEST(DmUrlTest, MalformedStringsFailWithThePasswordMasked) {
  struct Case {
    const char* name;
    const char* dsn;
    const char* message;
  };
  // The mask is five x's whatever the password's length, even for an empty one, and covers
  // everything from the first colon of the user information to the last @. A rejected piece quoted
  // at the end of the message is masked too when it comes from the password, whereas a bad escape
  // in the user name is shown as it is.
  const Case cases[] = {
      {"port not a number", "dm://u:secret@h:52a6/db?charset=utf8",
       R"(parse "dm://u:xxxxx@h:52a6/db?charset=utf8": invalid port ":52a6" after host)"},
      {"empty password", "dm://u:@h:52a6/db",
       R"(parse "dm://u:xxxxx@h:52a6/db": invalid port ":52a6" after host)"},
      {"no user information", "dm://h:52a6/db", R"(parse "dm://h:52a6/db": invalid port ":52a6" after host)"},
      {"bad escape in the password", "dm://u:se%zzret@h:1/db",
       R"(parse "dm://u:xxxxx@h:1/db": invalid URL escape "xxxxx")"},
      {"escape cut short in the password", "dm://u:secret%4@h:1/db",
       R"(parse "dm://u:xxxxx@h:1/db": invalid URL escape "xxxxx")"},
      {"bad escape in the user", "dm://u%zz:secret@h:1/db",
       R"(parse "dm://u%zz:xxxxx@h:1/db": invalid URL escape "%zz")"},
      {"invalid user information", "dm://u:se\"cret@h:1/db",
       R"(parse "dm://u:xxxxx@h:1/db": net/url: invalid userinfo)"},
      // Characters that move the URL's own division: the parser reads part of
      // the password as the address.
      {"slash in the password", "dm://u:x/secret@127.0.0.1:1/X?charset=utf8",
       R"(parse "dm://u:xxxxx@127.0.0.1:1/X?charset=utf8": invalid port ":xxxxx" after host)"},
      {"question mark in the password", "dm://u:p7secret?&@127.0.0.1:1/X?charset=utf8",
       R"(parse "dm://u:xxxxx@127.0.0.1:1/X?charset=utf8": invalid port ":xxxxx" after host)"},
      {"hash in the password", "dm://u:secret#1@h:1/X?charset=utf8",
       R"(parse "dm://u:xxxxx@h:1/X?charset=utf8": invalid port ":xxxxx" after host)"},
      {"at sign in the password", "dm://u:a@secret@h:52a6/X",
       R"(parse "dm://u:xxxxx@h:52a6/X": invalid port ":52a6" after host)"},
      {"colon in the user name", "dm://u:v:secret@h:52a6/X",
       R"(parse "dm://u:xxxxx@h:52a6/X": invalid port ":52a6" after host)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DmUrl> url = ParseDmUrl(c.dsn);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.status().message(), c.message);
    // Holds independently of the table, so an expected message edited to contain the password
    // would still fail.
    EXPECT_EQ(url.status().message().find("secret"), std::string::npos);
  }
}

TEST(DmUrlTest, OtherSchemeIsError9001) {
  // The language outlasts this call, so the test sets the one its expected text is in and ends by
  // setting "cn".
  SetLanguage("en");
  ConfigTables tables;
  // The scheme is what gets reported, although the path passed here does not exist either.
  Result<ConnectOptions> options =
      ReadConnectOptions("mysql://u:p@h:1/db", tables, "/nonexistent", 0);
  ASSERT_FALSE(options.ok());
  EXPECT_EQ(options.status().message(), "Error 9001: DSN must start with dm://\nstack info:\n");
  SetLanguage("cn");
}

}  // namespace
}  // namespace rowhaul::dm
