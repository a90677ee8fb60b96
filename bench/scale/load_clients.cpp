#include "bench/scale/load_clients.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velta::bench {

double Timings::percentile(double q) const {
  if (ms.empty()) return 0;
  std::vector<double> s = ms;
  std::sort(s.begin(), s.end());
  const size_t rank = size_t(std::max(1.0, std::ceil(q * double(s.size()))));
  return s[std::min(rank, s.size()) - 1];
}

double Timings::max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }

QString Timings::summary() const {
  QString s = QStringLiteral("p50 %1 ms, p95 %2 ms, max %3 ms (%4 requests")
                  .arg(percentile(0.5), 0, 'f', 1)
                  .arg(percentile(0.95), 0, 'f', 1)
                  .arg(max(), 0, 'f', 1)
                  .arg(ms.size() + size_t(failures));
  if (failures) s += QStringLiteral(", %1 failed: %2").arg(failures).arg(firstFailure);
  return s + ')';
}

LoadClients::LoadClients(int port, int count, const QString& account, const QString& password) : port_(port) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string body =
      QJsonDocument(QJsonObject{{"name", account}, {"password", password}}).toJson(QJsonDocument::Compact).toStdString();
  for (int i = 0; i < count; ++i) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    const auto r = c.Post("/api/login", httplib::Headers{{"Origin", origin}}, body, "application/json");
    if (!r || r->status != 200)
      throw std::runtime_error("login failed: " + (r ? std::to_string(r->status) + ' ' + r->body : httplib::to_string(r.error())));
    const std::string cookie = r->get_header_value("Set-Cookie");
    cookies_.push_back(cookie.substr(0, cookie.find(';')));
  }
}

Timings LoadClients::run(const std::vector<std::vector<std::string>>& paths) const {
  using Clock = std::chrono::steady_clock;
  Timings all;
  std::mutex m;
  std::barrier start(std::ptrdiff_t(paths.size()));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port_);
      c.set_keep_alive(true);
      c.set_read_timeout(120, 0);
      httplib::Headers h{{"Cookie", cookies_[i % cookies_.size()]}};
      if (!acceptEncoding_.empty()) h.emplace("Accept-Encoding", acceptEncoding_);
      Timings mine;
      start.arrive_and_wait();
      for (const std::string& path : paths[i]) {
        const auto t0 = Clock::now();
        const auto r = c.Get(path, h);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r && r->status == 200) {
          if (mine.firstAnswer.isEmpty()) {
            // How it came over the wire (httplib decodes the body and keeps the header).
            const std::string encoding = r->get_header_value("Content-Encoding");
            mine.firstAnswer = QStringLiteral("%1 bytes of JSON, %2")
                                   .arg(r->body.size())
                                   .arg(encoding.empty() ? QStringLiteral("no Content-Encoding") : QString::fromStdString(encoding));
          }
          mine.ms.push_back(ms);
        } else {
          if (!mine.failures)
            mine.firstFailure = QString::fromStdString(path + ": " + (r ? std::to_string(r->status) + ' ' + r->body.substr(0, 200)
                                                                         : httplib::to_string(r.error())));
          ++mine.failures;
        }
      }
      std::lock_guard lock(m);
      all.ms.insert(all.ms.end(), mine.ms.begin(), mine.ms.end());
      if (mine.failures && !all.failures) all.firstFailure = mine.firstFailure;
      if (all.firstAnswer.isEmpty()) all.firstAnswer = mine.firstAnswer;
      all.failures += mine.failures;
    });
  }
  for (std::thread& t : threads) t.join();
  return all;
}

}  // namespace velta::bench
