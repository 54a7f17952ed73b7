/*
 * Checks DM configuration parsing, address splitting and remapping, connection options, setting
 * conversion and error texts without a server. Configuration text fills a ConfigTables with global
 * settings and named services, and ReadConnectOptions combines such tables with the connection
 * string and its fallback values. The language set by SetLanguage outlives the call, so the
 * options fixture and the error text test both put back "cn" when they finish.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "backends/dm/dm_address.h"
#include "backends/dm/dm_config_file.h"
#include "backends/dm/dm_connect_options.h"
#include "backends/dm/dm_error.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::dm {
namespace {

TEST(DmConfigFileTest, ReadsGlobalSettingsServicesSectionsAndRemaps) {
  ConfigTables tables;
  ReadConfigText(R"(# global part
LANGUAGE = en   # trailing comment
TIME_ZONE=(0)
ADDRESS_REMAP=(a:1,b:2)
ADDRESS_REMAP=(c:3, d:4)
SESS_ENCODE=LATIN1
SWITCH_TIME=3
broken line
=novalue
EMPTY=
[undefined]
SCHEMA=NOT_TAKEN_IN_SECTION
dm_pair=(host1:5237, [::1]:5238,host3)
[DM_PAIR]
SCHEMA=S1
LOGIN_ENCRYPT=0
KEY=a=b
)",
                 tables);
  // Keys are stored in lower case without underscores, and the value ends before the trailing
  // comment.
  EXPECT_EQ(tables.global.at("language"), "en");
  // The parentheses around the value are dropped, so "(0)" is stored as "0".
  EXPECT_EQ(tables.global.at("timezone"), "0");
  // A repeated ADDRESS_REMAP is appended to the earlier one instead of replacing it, and the space
  // inside the second group survives.
  EXPECT_EQ(tables.global.at("addressremap"), "(a:1,b:2)(c:3, d:4)");
  // SWITCH_TIME is stored under the plural key, the same one SWITCH_TIMES uses.
  EXPECT_EQ(tables.global.at("switchtimes"), "3");
  EXPECT_EQ(tables.global.count("sessencode"), 0u);
  // [undefined] names no service, so its lines stay in the global part.
  EXPECT_EQ(tables.global.at("schema"), "NOT_TAKEN_IN_SECTION");
  ASSERT_EQ(tables.services.count("dm_pair"), 1u);
  const ServiceEntry& service = tables.services.at("dm_pair");
  // An address without a port gets 5236, and an IPv6 host keeps its brackets.
  EXPECT_EQ(service.addresses, (std::vector<Address>{{"host1", 5237}, {"[::1]", 5238},
                                                      {"host3", 5236}}));
  // [DM_PAIR] finds the service declared as dm_pair, so the match ignores case.
  EXPECT_EQ(service.settings.at("schema"), "S1");
  EXPECT_EQ(service.settings.at("loginencrypt"), "0");
  // KEY is taken as a service even inside a section, and its value stops at the second equals
  // sign, which leaves host "a".
  EXPECT_EQ(tables.services.at("key").addresses, (std::vector<Address>{{"a", 5236}}));
  EXPECT_EQ(tables.services.count("empty"), 0u);
}

TEST(DmAddressTest, SplitsRemapsAndDefaultsThePort) {
  struct Case {
    const char* text;
    Address expected;
  };
  // A port that is empty or not a number becomes 5236. An IPv6 host survives only in brackets:
  // without them the host comes back empty.
  const Case cases[] = {
      {"h:5237", {"h", 5237}},     {"h:", {"h", 5236}},
      {"h:abc", {"h", 5236}},      {"[::1]:5240", {"[::1]", 5240}},
      {"::1:5236", {"", 5236}},    {"::1", {"", 5236}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitAddress(c.text), c.expected);
  }
  // Each group maps its first address to its second. Spaces around either are ignored, and an
  // address that matches no group is returned unchanged.
  EXPECT_EQ(Remap("(x:1, y:2)( z:3 ,w:4)", "z:3"), "w:4");
  EXPECT_EQ(Remap("(x:1, y:2)", "q:1"), "q:1");
}

class DmConnectOptionsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage("cn"); }

  // The dsn must end in "?" or "&", because svcConfPath is appended to it directly. The temporary
  // stream closes at the end of its statement, so the file is complete before it is read.
  Result<ConnectOptions> Read(const std::string& dsn, const std::string& config) {
    const std::string path = dir_.File("dm_svc.conf");
    std::ofstream(path) << config;
    return ReadConnectOptions(dsn + "svcConfPath=" + path, tables_, "/nonexistent/dm_svc.conf",
                              480);
  }

  testing::TempDir dir_;
  ConfigTables tables_;
};

TEST_F(DmConnectOptionsTest, DefaultsWithoutAConfigurationFile) {
  Result<ConnectOptions> options =
      ReadConnectOptions("dm://:pw@h:/db?charset=utf8", tables_, "/nonexistent", 480);
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->settings.user, "SYSDBA");
  EXPECT_EQ(options->settings.password, "pw");
  EXPECT_EQ(options->addresses, (std::vector<Address>{{"h", 5236}}));
  // With no time zone set anywhere, the last argument of ReadConnectOptions is used.
  EXPECT_EQ(options->settings.time_zone_minutes, 480);
  EXPECT_FALSE(options->settings.schema.has_value());
  EXPECT_EQ(options->settings.switch_times, 1);
  EXPECT_EQ(options->settings.connect_timeout_ms, 5000);
  EXPECT_EQ(Message("error.connectionClosed"), "连接已关闭");
}

TEST_F(DmConnectOptionsTest, FileSettingsApplyAndTheStringWins) {
  Result<ConnectOptions> options =
      Read("dm://u:p@h:1/db?switchTimes=7&",
           "LANGUAGE=en\nTIME_ZONE=0\nSCHEMA=S1\nSWITCH_TIMES=2\nCONNECT_TIMEOUT=x\n");
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(Message("error.connectionClosed"), "Connection closed");
  EXPECT_EQ(options->settings.time_zone_minutes, 0);
  EXPECT_EQ(options->settings.schema, "S1");
  EXPECT_EQ(options->settings.switch_times, 7);
  // "x" is not a number, so the default stays.
  EXPECT_EQ(options->settings.connect_timeout_ms, 5000);
}

// The host remote:9 is remapped to "Pair", which names the service pair whatever its case. That
// gives a:1 and b with the default port, and the section's -300 replaces the global 60.
TEST_F(DmConnectOptionsTest, ServiceNamesGiveAddressListsAndSectionSettings) {
  Result<ConnectOptions> options =
      Read("dm://u:p@remote:9/db?",
           "TIME_ZONE=60\nADDRESS_REMAP=(remote:9,Pair)\npair=(a:1,b)\n[pair]\nTIME_ZONE=-300\n");
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->addresses, (std::vector<Address>{{"a", 1}, {"b", 5236}}));
  EXPECT_EQ(options->settings.time_zone_minutes, -300);
}

// The host text "mine:" equals the key of a string setting, so that setting's list supplies the
// addresses.
TEST_F(DmConnectOptionsTest, AddressNamedByAStringSettingAndUserRemap) {
  Result<ConnectOptions> options =
      Read("dm://bob:p@mine:/db?mine:=(x:2,y:3)&userRemap=(bob,alice)&timeZone=900&", "");
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options->addresses, (std::vector<Address>{{"x", 2}, {"y", 3}}));
  EXPECT_EQ(options->settings.user, "alice");
  EXPECT_EQ(options->settings.time_zone_minutes, 480);  // 900 is out of range
}

TEST(DmSettingsTest, ValueRules) {
  EXPECT_EQ(IntSetting("12", 0, 20, 5), 12);
  // A value above the limit gives the fallback 5, not the limit 20. The limits themselves are
  // accepted, as -720 shows below.
  EXPECT_EQ(IntSetting("21", 0, 20, 5), 5);
  EXPECT_EQ(IntSetting("", 0, 20, 5), 5);
  EXPECT_EQ(IntSetting("1x", 0, 20, 5), 5);
  EXPECT_EQ(IntSetting("-720", -720, 720, 5), -720);
  // The fallback is the opposite of the expected result, so a pass cannot come from the fallback.
  for (const char* yes : {"1", "t", "T", "true", "True", "TRUE"}) EXPECT_TRUE(BoolSetting(yes, false)) << yes;
  for (const char* no : {"0", "f", "F", "false", "False", "FALSE"}) EXPECT_FALSE(BoolSetting(no, true)) << no;
  EXPECT_TRUE(BoolSetting("yes", true));
  EXPECT_FALSE(BoolSetting("tRUE", false));
}

TEST(DmErrorTest, TextsInEachLanguage) {
  struct Case {
    const char* language;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"cn", kErrorNotQuery, "Error 9005: 非查询SQL语句\nstack info:\n"},
      {"EN", kErrorNotQuery, "Error 9005: The SQL is not a query SQL\nstack info:\n"},
      {"tw", kErrorNotQuery, "Error 9005: 非查詢SQL語句\nstack info:\n"},
      {"en", kErrorCommunication, "Error 6001: Communication  error\nstack info:\n"},
      {"cn", kErrorCommunication, "Error 6001: 网络通信异常\nstack info:\n"},
      {"Cnt_HK", kErrorCommunication, "Error 6001: 網絡通信異常\nstack info:\n"},
      {"de", kErrorCommunication, "Error 6001: 網絡通信異常\nstack info:\n"},  // unchanged
      {"en", kErrorInvalidSchema, "Error 9001: DSN must start with dm://\nstack info:\n"},
  };
  // The order of the cases matters: "de" is not a known language and keeps the one chosen by the
  // case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguage(c.language);
    EXPECT_EQ(ClientErrorText(c.code), c.text);
  }
  // A key without a text is returned as it is.
  EXPECT_EQ(Message("error.unknownKey"), "error.unknownKey");
  EXPECT_EQ(ErrorText(-70019, "refused", " (SQLSTATE 08001)"),
            "Error -70019: refused (SQLSTATE 08001)\nstack info:\n");
  SetLanguage("cn");
}

}  // namespace
}  // namespace rowhaul::dm
