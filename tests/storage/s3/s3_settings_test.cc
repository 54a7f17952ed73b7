/*
 * Checks how S3Settings are built from the AWS environment variables, which endpoint URLs are
 * accepted and what error messages may reveal. Most cases pass a map through FromVariables in
 * place of the process environment, so they neither depend on the caller's shell nor disturb each
 * other. Only the last test sets real variables, because it covers S3SettingsFromEnvironment and
 * the masking of printed text together.
 */
#include "storage/s3/s3_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "base/secret_mask.h"

namespace rowhaul {
namespace {

using Variables = std::map<std::string, std::string>;

// Keeps unset and empty apart: a name missing from the map gives nullopt, while one mapped to ""
// gives an empty string. The refusals that say "is set but empty" depend on this difference.
Result<S3Settings> FromVariables(const Variables& variables) {
  return S3SettingsFromVariables(
      [&](std::string_view name) -> std::optional<std::string> {
        // The map compares std::string keys and has no lookup by string_view, hence the
        // conversion.
        auto it = variables.find(std::string(name));
        if (it == variables.end()) return std::nullopt;
        return it->second;
      });
}

const Variables kKeys = {{"AWS_ACCESS_KEY_ID", "AKIDEXAMPLE"},
                         {"AWS_SECRET_ACCESS_KEY", "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP"}};

// Starts from a copy of the valid key pair, and an entry in `more` replaces one of the same name.
// With({{"AWS_SECRET_ACCESS_KEY", ""}}) thus keeps the key id and empties the secret, so a case
// differs from working settings only in what it lists.
Variables With(Variables more) {
  Variables all = kKeys;
  for (auto& [name, value] : more) all[name] = value;
  return all;
}

TEST(S3SettingsTest, ReadsTheAwsVariables) {
  struct Case {
    const char* name;
    Variables variables;
    std::string endpoint;
    std::string region;
    S3Addressing addressing;
  };
  // Without an endpoint variable the region is built into the host name and addressing is by
  // virtual host. A custom endpoint switches to path style, loses its final slash and leaves the
  // region at us-east-1. Where two variables compete, the more specific one wins:
  // AWS_ENDPOINT_URL_S3 over AWS_ENDPOINT_URL.
  const Case cases[] = {
      {"AWS defaults", kKeys, "https://s3.us-east-1.amazonaws.com", "us-east-1",
       S3Addressing::kVirtualHost},
      {"AWS_REGION", With({{"AWS_REGION", "eu-west-3"}}),
       "https://s3.eu-west-3.amazonaws.com", "eu-west-3", S3Addressing::kVirtualHost},
      {"AWS_DEFAULT_REGION", With({{"AWS_DEFAULT_REGION", "ap-south-1"}}),
       "https://s3.ap-south-1.amazonaws.com", "ap-south-1", S3Addressing::kVirtualHost},
      {"AWS_REGION before AWS_DEFAULT_REGION",
       With({{"AWS_REGION", "eu-north-1"}, {"AWS_DEFAULT_REGION", "ap-south-1"}}),
       "https://s3.eu-north-1.amazonaws.com", "eu-north-1", S3Addressing::kVirtualHost},
      {"endpoint: path style", With({{"AWS_ENDPOINT_URL", "http://127.0.0.1:9000/"}}),
       "http://127.0.0.1:9000", "us-east-1", S3Addressing::kPathStyle},
      {"the S3 endpoint first",
       With({{"AWS_ENDPOINT_URL", "http://a:1"},
             {"AWS_ENDPOINT_URL_S3", "https://minio.lan"}}),
       "https://minio.lan", "us-east-1", S3Addressing::kPathStyle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<S3Settings> settings = FromVariables(c.variables);
    ASSERT_TRUE(settings.ok()) << settings.status().message();
    EXPECT_EQ(settings->endpoint, c.endpoint);
    EXPECT_EQ(settings->region, c.region);
    EXPECT_EQ(settings->addressing, c.addressing);
    EXPECT_EQ(settings->credentials.access_key_id, "AKIDEXAMPLE");
  }
}

TEST(S3SettingsTest, RefusalsNameTheVariableAndNeverTheSecret) {
  const std::string secret = "wJuaoMHzmHKAO/D6ANUZS+yTwIjjVP";
  struct Case {
    const char* name;
    Variables variables;
    std::string why;
  };
  const Case cases[] = {
      {"no keys", {}, "set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"},
      {"no secret", {{"AWS_ACCESS_KEY_ID", "AKID"}}, "set AWS_ACCESS_KEY_ID and"},
      {"empty secret", With({{"AWS_SECRET_ACCESS_KEY", ""}}),
       "AWS_SECRET_ACCESS_KEY is set but empty"},
      {"empty region", With({{"AWS_REGION", ""}}), "AWS_REGION is set but empty"},
      {"empty endpoint", With({{"AWS_ENDPOINT_URL", ""}}),
       "AWS_ENDPOINT_URL is set but empty"},
      {"token with a line break", With({{"AWS_SESSION_TOKEN", "abc\r\nX-Evil: 1"}}),
       "AWS_SESSION_TOKEN holds a space or control character"},
      {"secret with a NUL", With({{"AWS_SECRET_ACCESS_KEY", std::string("wJal\0rX", 7)}}),
       "AWS_SECRET_ACCESS_KEY holds a NUL byte"},
      {"secret with a space", With({{"AWS_SECRET_ACCESS_KEY", secret + " x"}}),
       "AWS_SECRET_ACCESS_KEY holds a space"},
      {"region into a host name", With({{"AWS_REGION", "evil.com/"}}),
       "only lowercase letters"},
      {"endpoint scheme", With({{"AWS_ENDPOINT_URL", "ftp://h"}}), "http:// or https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<S3Settings> settings = FromVariables(c.variables);
    ASSERT_FALSE(settings.ok());
    EXPECT_NE(settings.status().message().find(c.why), std::string::npos)
        << settings.status().message();
    // Looks for the first four characters of the secret only, so a message that quotes just the
    // beginning of it fails too. Each secret in the table that is not empty begins with them.
    EXPECT_EQ(settings.status().message().find("wJal"), std::string::npos);
  }
}

TEST(S3SettingsTest, EndpointUrls) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // empty: refused with `why`
    std::string why;
  };
  // Accepted URLs come back without a final slash, so a path can be appended directly. Ports are
  // tested just outside both ends of the range, at 0 and 65536.
  const Case cases[] = {
      {"http with port", "http://127.0.0.1:9000", "http://127.0.0.1:9000", ""},
      {"https, final slash", "https://s3.example.org/", "https://s3.example.org", ""},
      {"IPv6", "http://[::1]:9000", "http://[::1]:9000", ""},
      {"no scheme", "127.0.0.1:9000", "", "http:// or https://"},
      {"no host", "http://", "", "the host is missing"},
      {"no host, port", "http://:9000", "", "the host is missing"},
      {"path", "http://h/bucket", "", "no path, query or fragment"},
      {"query", "http://h?x=1", "", "no path, query or fragment"},
      {"credentials", "http://AKID:secret@h", "", "no user information"},
      {"port zero", "http://h:0", "", "from 1 to 65535"},
      {"port too large", "http://h:65536", "", "from 1 to 65535"},
      {"port not a number", "http://h:9x", "", "from 1 to 65535"},
      {"space", "http://h st", "", "space or control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> url = ParseEndpointUrl(c.text);
    if (c.want.empty()) {
      ASSERT_FALSE(url.ok());
      EXPECT_NE(url.status().message().find(c.why), std::string::npos)
          << url.status().message();
    } else {
      ASSERT_TRUE(url.ok()) << url.status().message();
      EXPECT_EQ(*url, c.want);
    }
  }
}

TEST(S3SettingsTest, SecretsFromTheEnvironmentAreMaskedInPrintedText) {
  // The final 1 overwrites a value already present, so credentials in the developer's shell cannot
  // change the outcome.
  setenv("AWS_ACCESS_KEY_ID", "AKIDMASKTEST", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "maskedSecretValue/123", 1);
  setenv("AWS_SESSION_TOKEN", "maskedSessionToken456", 1);
  ASSERT_TRUE(S3SettingsFromEnvironment().ok());
  // The secret and the session token are each replaced by xxxxx. The access key id stays readable,
  // as it names the key without granting access.
  EXPECT_EQ(
      MaskPrintedText("k=maskedSecretValue/123 t=maskedSessionToken456 id=AKIDMASKTEST"),
      "k=xxxxx t=xxxxx id=AKIDMASKTEST");
}

}  // namespace
}  // namespace rowhaul
