// How answers are coded for what the client accepts: gzip whenever it is accepted (a
// browser also offering br included), the body as it is otherwise or for a range, and
// the decoded body always the one an uncoded request gets.
#include <zlib.h>

#include "tests/plantweb/web_fixture.h"

namespace velta::test {
namespace {

// The gzip member decoded by zlib; empty when it is not one.
std::string gunzip(const std::string& z) {
  z_stream s{};
  if (inflateInit2(&s, 15 + 16) != Z_OK) return {};
  std::string out(1 << 20, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  s.avail_in = uInt(z.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = uInt(out.size());
  const int r = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return r == Z_STREAM_END ? out : std::string();
}

class AnswerEncodingTest : public PlantWebTest {
 protected:
  void SetUp() override {
    PlantWebTest::SetUp();
    startServer();
    token = login("can", kViewerPassword);
  }
  // The answer as it came over the wire: the client neither asks for nor decodes a coding itself.
  Answer fetch(const std::string& path, const std::string& acceptEncoding, const std::string& range = {}) const {
    auto c = client();
    c.set_decompress(false);
    httplib::Headers h{{"Cookie", "velta_session=" + token}};
    if (!acceptEncoding.empty()) h.emplace("Accept-Encoding", acceptEncoding);
    if (!range.empty()) h.emplace("Range", range);
    return answer(c.Get(path.c_str(), h));
  }
  std::string token;
};

TEST_F(AnswerEncodingTest, GzipWhenAcceptedTheBodyAsItIsOtherwise) {
  struct Case {
    const char* accept;
    const char* coding;  // "" : none
  } cases[] = {
      {"gzip, deflate, br", "gzip"},   // a browser over HTTPS
      {"br", ""},                      // brotli is not given: too costly at httplib's setting
      {"gzip", "gzip"},
      {"GZIP;q=0.5", "gzip"},
      {"gzip;q=0, br", ""},            // refused explicitly
      {"deflate", ""},
      {"", ""},
  };
  for (const char* path : {"/api/me", "/api/accounts", "/index.html", "/api/no-such-route"}) {
    const Answer plain = fetch(path, "");
    ASSERT_FALSE(plain.body.empty()) << path;
    for (const Case& c : cases) {
      const Answer a = fetch(path, c.accept);
      EXPECT_EQ(a.status, plain.status) << path << ' ' << c.accept;
      EXPECT_EQ(a.header("Content-Encoding"), c.coding) << path << ' ' << c.accept;
      EXPECT_EQ(a.header("Content-Type"), plain.header("Content-Type")) << path << ' ' << c.accept;
      EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size())) << path << ' ' << c.accept;
      EXPECT_EQ(*c.coding ? gunzip(a.body) : a.body, plain.body) << path << ' ' << c.accept;
    }
  }
}

TEST_F(AnswerEncodingTest, ARangeIsOfTheBodyAsItIs) {
  const Answer plain = fetch("/index.html", "");
  const Answer part = fetch("/index.html", "gzip, deflate, br", "bytes=2-6");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Encoding"), "");
  EXPECT_EQ(part.body, plain.body.substr(2, 5));
}

}  // namespace
}  // namespace velta::test
