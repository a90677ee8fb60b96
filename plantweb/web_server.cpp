#include "plantweb/web_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "plantweb/account_routes.h"
#include "plantweb/answer_encoding.h"
#include "plantweb/capability_routes.h"
#include "plantweb/chart_routes.h"
#include "plantweb/limits_routes.h"
#include "plantweb/link_pool.h"
#include "plantweb/login_throttle.h"
#include "plantweb/password_hasher.h"
#include "plantweb/piece_report_routes.h"
#include "plantweb/piece_routes.h"
#include "plantweb/record_routes.h"
#include "plantweb/request_error.h"
#include "plantweb/request_parsing.h"
#include "plantweb/route_context.h"
#include "plantweb/static_files.h"
#include "plantweb/station_routes.h"

namespace velta::plantweb {

namespace {

constexpr int kBacklog = 256;  // connections the kernel holds before the server accepts them

// Scripts, styles and pictures only from this server; nothing framed, no plugins.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// httplib listens with a backlog of 5 connections: a burst of browsers (or of guesses)
// overflows it, and the kernel then drops connections it has half-accepted, which the
// clients see as answers that never come. listen() again deepens it on the bound socket.
template <class Base>
class DeepBacklog : public Base {
 public:
  using Base::Base;
  void deepenBacklog(int connections) { ::listen(this->svr_sock_, connections); }
};

bool changesState(const std::string& method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

}  // namespace

struct WebServer::Impl {
  WebConfig config;
  std::unique_ptr<httplib::Server> http;
  std::function<void()> deepenBacklog;
  LinkPool links;
  PasswordHasher hasher;
  LoginThrottle throttle;
  AnswerCache charts;
  RouteContext context;
  int port = 0;
  std::atomic<bool> runEntered{false}, runDone{false}, stopRequested{false};

  explicit Impl(WebConfig c)
      : config(std::move(c)),
        links(config.database, config.statementTimeoutMs, config.databaseLinks),
        hasher(std::max(2, config.threads / 4)),
        throttle(config.loginFailuresPerAccount, config.loginFailuresPerAddress, std::chrono::seconds(config.loginWindowS)),
        charts(std::size_t(config.chartCacheMb) * 1024 * 1024),
        context(config, links, hasher, throttle, charts) {}

  void routes() {
    httplib::Server& s = *http;
    addAccountRoutes(s, context);
    addPieceRoutes(s, context);
    addLimitsRoutes(s, context);
    addCapabilityRoutes(s, context);
    addPieceReportRoutes(s, context);
    addRecordRoutes(s, context);
    addChartRoutes(s, context);
    addStationRoutes(s, context);
    // Everything else under /api/ is unknown; the rest are the front end's files.
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      context.guarded(res, [&] {
        if (req.path.rfind("/api/", 0) == 0 || req.path == "/api") {
          auto link = links.take();
          context.signedIn(req, *link, Role::Viewer);
          throw RequestError(404, QStringLiteral("no such route"));
        }
        const std::optional<StaticFile> f = readStaticFile(config.staticFolder, QByteArray::fromStdString(req.path));
        if (!f) throw RequestError(404, QStringLiteral("no such file"));
        res.set_content(f->content.toStdString(), f->mimeType.constData());
      });
    });
  }
};

WebServer::WebServer(WebConfig config) {
  checkStartable(config);
  d_ = std::make_unique<Impl>(std::move(config));
  const WebConfig& c = d_->config;
  if (c.tls()) {
    auto tls = std::make_unique<DeepBacklog<httplib::SSLServer>>(c.tlsCertificate.toLocal8Bit().constData(),
                                                                 c.tlsKey.toLocal8Bit().constData());
    if (!tls->is_valid())
      throw Error(QStringLiteral("the TLS certificate \"%1\" or key \"%2\" cannot be loaded").arg(c.tlsCertificate, c.tlsKey));
    d_->deepenBacklog = [s = tls.get()] { s->deepenBacklog(kBacklog); };
    d_->http = std::move(tls);
  } else {
    auto plain = std::make_unique<DeepBacklog<httplib::Server>>();
    d_->deepenBacklog = [s = plain.get()] { s->deepenBacklog(kBacklog); };
    d_->http = std::move(plain);
  }
  httplib::Server& s = *d_->http;
  const int threads = c.threads;
  s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
  s.set_keep_alive_max_count(size_t(c.keepAliveMax));
  s.set_keep_alive_timeout(c.keepAliveTimeoutS);
  s.set_read_timeout(c.readTimeoutS, 0);
  s.set_write_timeout(c.readTimeoutS, 0);
  s.set_payload_max_length(64 * 1024);
  // An answer goes out as two writes (head, then body); with Nagle's algorithm a short
  // body waits for the browser's delayed ACK of the head, some 40 ms on every request.
  s.set_tcp_nodelay(true);
  httplib::Headers headers{{"Content-Security-Policy", kContentSecurityPolicy},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "same-origin"},
                           {"X-Frame-Options", "DENY"}};
  if (c.secureCookies()) headers.emplace("Strict-Transport-Security", "max-age=31536000");
  s.set_default_headers(headers);
  Impl* d = d_.get();
  // A state-changing request from a page of another site is refused before any route.
  s.set_pre_routing_handler([d](const httplib::Request& req, httplib::Response& res) {
    // httplib hands the handler its own, non-const request as const; the coding it picks
    // later reads this header.
    limitAnswerCoding(const_cast<httplib::Request&>(req));
    if (!changesState(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    const QString expected = expectedOrigin(d->config.publicOrigin, d->config.tls(), header(req, "Host"));
    if (originAllowed(header(req, "Origin"), expected)) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, 403, QStringLiteral("cross-site request refused: the Origin is not this server's"));
    return httplib::Server::HandlerResponse::Handled;
  });
  // httplib's own refusals (no route, a malformed request, too large a body) get a JSON reason too.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, res.status, res.status == 404 ? QStringLiteral("not found") : QStringLiteral("the request cannot be served"));
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_logger([d](const httplib::Request& req, const httplib::Response& res) {
    // The path is the client's text: control characters would forge log lines.
    std::string path = req.path.substr(0, 200);
    for (char& ch : path)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    std::fprintf(stderr, "velta-plant-web: %s %s %s %d\n", d->context.client(req).toUtf8().constData(), req.method.c_str(),
                 path.c_str(), res.status);
  });
  d_->routes();
}

WebServer::~WebServer() { stop(); }

int WebServer::bind() {
  const WebConfig& c = d_->config;
  const std::string host = c.listenAddress.toStdString();
  if (c.port == 0) d_->port = d_->http->bind_to_any_port(host);
  else d_->port = d_->http->bind_to_port(host, c.port) ? c.port : -1;
  if (d_->port <= 0) throw Error(QStringLiteral("cannot listen on %1 port %2").arg(c.listenAddress).arg(c.port));
  d_->deepenBacklog();
  return d_->port;
}

void WebServer::run() {
  d_->runEntered = true;
  if (!d_->stopRequested) d_->http->listen_after_bind();
  d_->runDone = true;
}

void WebServer::stop() {
  if (!d_ || !d_->http) return;
  d_->stopRequested = true;
  // httplib's stop() does nothing before its accept loop runs; a stop that comes between
  // run() and that moment waits for it, so the loop never starts unstoppable.
  while (d_->runEntered && !d_->runDone) {
    if (d_->http->is_running()) {
      d_->http->stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

const PasswordHasher& WebServer::hasher() const { return d_->hasher; }

}  // namespace velta::plantweb
