// What the program shows of names and messages from outside: control
// characters escaped, web-address credentials masked.
#include <gtest/gtest.h>

#include <string>

#include "app/displaytext.h"
#include "core/weburl.h"

namespace {

TEST(DisplayText, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"line\nbreak.bmp", "line\\nbreak.bmp"},
      {"tab\tcr\r.bmp", "tab\\tcr\\r.bmp"},
      {"bell\a back\b vt\v ff\f", "bell\\a back\\b vt\\v ff\\f"},
      {"red\x1b[31mname.bmp", "red\\x1b[31mname.bmp"},  // a terminal colour sequence
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f.bmp", "del\\x7f.bmp"},
      {"csi\xc2\x9b" "2J.bmp", "csi\\u009b2J.bmp"},   // the C1 control introducer, as UTF-8
      {"nel\xc2\x85.bmp", "nel\\u0085.bmp"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},  // kept
      {"nbsp\xc2\xa0.bmp", "nbsp\xc2\xa0.bmp"},  // U+00A0 is no control
      {"latin1 caf\xe9.bmp", "latin1 caf\\xe9.bmp"},  // not UTF-8: bytes escaped
      {"raw \x9b" "2J", "raw \\x9b2J"},                // a lone C1 byte
      {"cut \xe6\x97", "cut \\xe6\\x97"},              // a sequence that ends early
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
}

TEST(DisplayText, CredentialsOfEveryAddressAreMasked) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Cannot load http://joe:s3cret@example.com/x.png: 404",
       "Cannot load http://***@example.com/x.png: 404"},
      {"https://joe@example.com:8443/x.png", "https://***@example.com:8443/x.png"},
      {"http://u:p@a/x and https://v:q@b/y", "http://***@a/x and https://***@b/y"},
      {"socks5://proxyuser:pw@proxy:1080 refused", "socks5://***@proxy:1080 refused"},
      {"HTTP://Joe:Pw@Host", "HTTP://***@Host"},
      {"http://u:p@ss@host/x", "http://***@host/x"},         // the last @ before the path
      {"http://host/a@b.png", "http://host/a@b.png"},        // an @ in the path is no credential
      {"http://host?to=me@there", "http://host?to=me@there"},
      {"\"http://u:p@host\"", "\"http://***@host\""},
      {"mail me@example.com", "mail me@example.com"},        // no address
      {"://u:p@host", "://u:p@host"},                        // no scheme
      {"http://", "http://"},
      {"http://***@host", "http://***@host"},                // masking twice changes nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskUrlCredentials(c.text), c.shown) << c.text;
    EXPECT_EQ(ForDisplay(c.text), c.shown) << c.text;
  }
  // Both at once: masked, then escaped.
  EXPECT_EQ(ForDisplay("http://u:p@h/\x1b[2J.png"), "http://***@h/\\x1b[2J.png");
}

}  // namespace
