#include "plantweb/answer_encoding.h"

#include <httplib.h>

#include <cstdlib>
#include <string>

namespace velta::plantweb {

namespace {

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Whether an Accept-Encoding list takes the coding (not with q=0).
bool accepts(const std::string& list, const std::string& coding) {
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, end - start);
    const size_t semicolon = item.find(';');
    std::string name = trimmed(item.substr(0, semicolon));
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == coding) {
      if (semicolon == std::string::npos) return true;
      const std::string q = trimmed(item.substr(semicolon + 1));
      return q.rfind("q=", 0) != 0 || std::strtod(q.c_str() + 2, nullptr) > 0;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

void limitAnswerCoding(httplib::Request& req) {
  // httplib would code the range it cut from the uncoded body, which no client can
  // put together with the other parts: a range goes out uncoded.
  const bool gzip = !req.has_header("Range") && accepts(req.get_header_value("Accept-Encoding"), "gzip");
  req.headers.erase("Accept-Encoding");
  if (gzip) req.headers.emplace("Accept-Encoding", "gzip");
}

}  // namespace velta::plantweb
