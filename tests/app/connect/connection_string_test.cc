#include "app/connect/connection_string.h"

#include <gtest/gtest.h>

namespace rowhaul::app {
namespace {

TEST(ConnectionStringTest, DescriptorToConnectionString) {
  struct Case {
    const char* driver;
    const char* descriptor;
    const char* want;
  };
  const Case cases[] = {
      {"mysql", "host=127.0.0.1 user=root port=3306 database=sales",
       "root:@tcp(127.0.0.1:3306)/sales?charset=utf8"},
      {"mysql", "host=10.0.0.5 port=3306 user=report database=sales",
       "report:@tcp(10.0.0.5:3306)/sales?charset=utf8"},
      {"mysql", "user=u password=p database=d", "u:p@tcp(:)/d?charset=utf8"},
      {"mysql", "password=a=b=c user=u", "u:a@tcp(:)/?charset=utf8"},
      {"mysql", "USER=u user=v user=w", "w:@tcp(:)/?charset=utf8"},
      {"mysql", "charset=latin1 user=u", "u:@tcp(:)/?charset=utf8"},
      {"mysql", "user=u  host=h  bare password= ", "u:@tcp(h:)/?charset=utf8"},
      {"mysql", "user=a@b:c/d password=p@ss:w/rd", "a@b:c/d:p@ss:w/rd@tcp(:)/?charset=utf8"},
      {"dm", "host=h port=5236 user=SYSDBA password=pw database=MAIN",
       "dm://SYSDBA:pw@h:5236/MAIN?charset=utf8"},
      {"Mysql", "host=h user=u", "Mysql://u:@h:/?charset=utf8"},
      {"mysql", "", ":@tcp(:)/?charset=utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.descriptor);
    EXPECT_EQ(BuildConnectionString(c.driver, ParseConnectionDescriptor(c.descriptor)),
              c.want);
  }
}

}  // namespace
}  // namespace rowhaul::app
