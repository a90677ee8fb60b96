#pragma once
// The content coding of an answer. cpp-httplib answers every client that accepts "br"
// (every browser over HTTPS) with brotli at its slowest setting: some 0.1 s of CPU for
// an 80 KB JSON answer, far more than the query behind it. Before any route the
// request's Accept-Encoding is therefore cut down to what this server gives: "gzip" when
// the client accepts it (q above 0) and asks for no range, nothing otherwise; httplib
// then codes by that.
// Thread: the request's.
namespace httplib {
struct Request;
}  // namespace httplib

namespace velta::plantweb {

void limitAnswerCoding(httplib::Request& req);

}  // namespace velta::plantweb
