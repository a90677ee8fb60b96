#pragma once
// Clients of the quality view as browsers are: each logged in with its own session,
// on one kept-alive connection, all sending at once, every answer timed on the
// client's side (request written to the body read whole).
// Errors: std::runtime_error when a login fails. Each client runs on a thread of its own.
#include <QString>
#include <string>
#include <vector>

namespace velta::bench {

struct Timings {
  std::vector<double> ms;  // one a request that was answered 200
  int failures = 0;        // answered otherwise or not at all
  QString firstFailure;
  QString firstAnswer;     // the first answer's size and content encoding
  // Nearest-rank percentile (q from 0 to 1) of ms; 0 when there are none.
  double percentile(double q) const;
  double max() const;
  QString summary() const;  // "p50 .. ms, p95 .. ms, max .. ms (n requests[, k failed])"
};

class LoadClients {
 public:
  // Logs in count clients as account/password at the server on 127.0.0.1:port.
  LoadClients(int port, int count, const QString& account, const QString& password);
  int count() const { return int(cookies_.size()); }
  // The Accept-Encoding every request carries; empty: none (answers come uncompressed).
  // Browsers send "gzip, deflate, br" (br over HTTPS only).
  void setAcceptEncoding(std::string value) { acceptEncoding_ = std::move(value); }
  // Client i sends paths[i] in order; all clients start together.
  Timings run(const std::vector<std::vector<std::string>>& paths) const;

 private:
  int port_;
  std::vector<std::string> cookies_;
  std::string acceptEncoding_;
};

}  // namespace velta::bench
