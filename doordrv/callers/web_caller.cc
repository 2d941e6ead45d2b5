#include "doordrv/callers/web_caller.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <thread>

#include "doordrv/callers/beast.h"
#include "doordrv/callers/web_page.h"

namespace torniq::doordrv {

namespace {

using SteadyTime = std::chrono::steady_clock;

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

// As the other callers: key polls without a wait are spaced apart, so the
// door's character-by-character output costs no system call per byte.
constexpr int64_t kPollSpacingMs = 2;
constexpr std::size_t kFlushAt = 4096;
// The bounds of what one browser can make doordrv hold: a message from the
// page (typed keys, a paste) of more than kMessageMax closes the WebSocket
// (1009) and so puts the phone down; keys past kKeysMax that the door has
// not taken yet are lost, as past the line's own buffer; the door's bytes
// past kQueuedMax that a page has not read yet are lost, as on a line
// nobody listens to.
constexpr std::size_t kMessageMax = 64 * 1024;
constexpr std::size_t kKeysMax = 64 * 1024;
constexpr std::size_t kQueuedMax = 1024 * 1024;
// A connection that sends no whole request in this time is closed (browsers
// open spare connections that may never carry one).
constexpr auto kRequestTimeout = std::chrono::seconds(15);
// At most this many connections are held before the caller comes (a
// browser opens half a dozen), never more than half the descriptors the
// process may open (a sanitizer's runtime needs two for its checks), and
// never more than are free once those open at the start and those the
// program keeps for its run with the caller are counted, so the door's
// socket and the logs still find theirs.  A connection
// beyond it pushes out the oldest one still waiting for its request, so a
// flood of idle connections delays a browser by no more than its own.
constexpr std::size_t kMaxConnections = 64;
// After a failed accept (out of descriptors, or a connection reset while it
// waited) the next one is tried after this pause, doubled on every failure
// up to the longest.
constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(20);
constexpr auto kAcceptPauseLongest = std::chrono::milliseconds(1000);

}  // namespace

class WebCaller::Server {
 public:
  using WebSocket = websocket::stream<beast::tcp_stream>;

  Server(std::string root, int keep_free)
      : root_(std::move(root)), keep_free_(keep_free), acceptor_(io_), retry_(io_) {}
  // The handlers that io_'s end destroys hold sessions: they must not call
  // back into what is gone.
  ~Server() { ending_ = true; }

  bool Listen(const std::string& host, int port, int* bound, std::string* error) {
    beast::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    if (!ec) acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
      return false;
    }
    max_connections_ = ConnectionBudget();
    host_ = address.to_string();
    port_ = acceptor_.local_endpoint().port();
    if (bound) *bound = port_;
    Accept();
    return true;
  }

  // Runs the network until done() or timeout_ms have passed.
  void Run(int timeout_ms, const std::function<bool()>& done) {
    const auto end = SteadyTime::now() + std::chrono::milliseconds(timeout_ms);
    if (io_.stopped()) io_.restart();
    io_.poll();
    while (!done() && SteadyTime::now() < end) {
      if (io_.run_one_until(end) == 0) {  // nothing left that could happen
        std::this_thread::sleep_until(end);
        break;
      }
    }
  }

  void Send(std::string bytes) {
    if (!attached_ || gone_) return;
    if (queued_ + bytes.size() > kQueuedMax) return;
    queued_ += bytes.size();
    out_.push_back(std::move(bytes));
    if (!writing_) WriteNext();
  }

  void Close() {
    beast::error_code ec;
    acceptor_.close(ec);
    if (!attached_ || gone_ || closing_) return;
    closing_ = true;
    // A caller that leaves before the door started is let go meanwhile
    // (Lost): nothing is left to close then.
    Run(2000, [this] { return !writing_ || gone_ || !attached_; });
    if (gone_ || !attached_) return;
    ws_->async_close(websocket::close_code::normal, [this](beast::error_code) { gone_ = true; });
    Run(1000, [this] { return gone_ || !attached_; });
  }

  // The door starts with the attached caller: the port closes, so no
  // second browser can join, and from now on the WebSocket closing puts
  // the phone down.  False when the caller left before (then it is let go
  // and another browser may come).
  bool Start() {
    io_.poll();  // a close or reset that is already there
    if (!attached_) return false;
    started_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    return true;
  }

  bool attached() const { return attached_; }
  bool started() const { return started_; }
  bool gone() const { return gone_; }
  bool writing() const { return writing_; }
  std::string& received() { return received_; }

 private:
  class Session;

  void Accept();
  void AcceptFailed(const beast::error_code& ec);
  // Makes room for one more connection: false when every one held is busy.
  bool MakeRoom();

  // Whether a Host header (or an Origin's host and port) names this
  // listener: its address, or localhost when that is 127.0.0.1, with its
  // port (which a browser leaves out for 80).  Any other name is a page
  // that was pointed at this address by its own DNS.
  bool ForUs(std::string_view authority) const {
    std::string name;
    for (char c : authority) name.push_back(static_cast<char>(std::tolower(c)));
    const std::string port = ":" + std::to_string(port_);
    for (std::string_view host : {std::string_view(host_), std::string_view("localhost")}) {
      if (host == "localhost" && host_ != "127.0.0.1") continue;
      if (name == std::string(host) + port || (port_ == 80 && name == host)) return true;
    }
    return false;
  }

  // The page's own address, as the browser names it in Origin.
  bool OurOrigin(std::string_view origin) const {
    constexpr std::string_view kScheme = "http://";
    return origin.substr(0, kScheme.size()) == kScheme && ForUs(origin.substr(kScheme.size()));
  }

  // A WebSocket whose handshake completed: the caller's line, unless one
  // is there already (two handshakes that ran side by side); that one is
  // closed and the caller goes on untouched.
  void Adopt(std::unique_ptr<WebSocket> ws) {
    if (attached_ || !acceptor_.is_open()) {
      std::shared_ptr<WebSocket> extra(std::move(ws));
      extra->async_close(websocket::close_code::try_again_later, [extra](beast::error_code) {});
      return;
    }
    ws_ = std::move(ws);
    attached_ = true;
    Read();
  }

  void Read() {
    ws_->async_read(in_, [this](beast::error_code ec, std::size_t) {
      if (ec) return Lost();
      const std::string got = beast::buffers_to_string(in_.data());
      received_.append(got, 0, kKeysMax - std::min(kKeysMax, received_.size()));
      in_.consume(in_.size());
      Read();
    });
  }

  // The caller's WebSocket closed or failed.  Before the door starts that
  // frees the line for the next browser (a tab closed right after its
  // handshake); after, the caller has hung up.
  void Lost() {
    if (started_) {
      gone_ = true;
      return;
    }
    // Not destroyed inside its own handler: the stream goes with a later one.
    std::shared_ptr<WebSocket> old(std::move(ws_));
    net::post(io_, [old] {});
    attached_ = false;
    in_.clear();
    received_.clear();
    out_.clear();
    queued_ = 0;
  }

  void WriteNext() {
    if (out_.empty() || gone_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_->async_write(net::buffer(out_.front()), [this](beast::error_code ec, std::size_t) {
      queued_ -= out_.front().size();
      out_.pop_front();
      if (ec) {
        gone_ = true;
        out_.clear();
        queued_ = 0;
      }
      WriteNext();
    });
  }

  std::string root_;
  // Before io_: the sessions that io_'s end destroys take themselves off.
  bool ending_ = false;
  std::size_t connections_ = 0;  // sessions held
  std::size_t ConnectionBudget() const;

  int keep_free_ = 0;
  std::size_t max_connections_ = kMaxConnections;
  std::list<Session*> waiting_;  // sessions waiting for their request, oldest first
  net::io_context io_;           // before everything that holds a socket
  tcp::acceptor acceptor_;
  net::steady_timer retry_;  // the pause after a failed accept
  std::chrono::milliseconds accept_pause_ = kAcceptPauseFirst;
  std::string host_;  // the address listened on, as a browser writes it
  int port_ = 0;
  std::unique_ptr<WebSocket> ws_;  // the caller's line once attached
  beast::flat_buffer in_;
  std::string received_;  // from the page, not yet taken as keys
  std::deque<std::string> out_;
  std::size_t queued_ = 0;  // bytes in out_
  bool attached_ = false;   // a WebSocket completed its handshake: the caller
  bool started_ = false;    // ... and the door runs with it
  bool gone_ = false;       // ... and has closed (or failed)
  bool writing_ = false;
  bool closing_ = false;
};

// One HTTP connection: a request for a file of the page, or the WebSocket.
class WebCaller::Server::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
    ++server_.connections_;
  }
  ~Session() {
    if (server_.ending_) return;
    NotWaiting();
    --server_.connections_;
  }

  void Start() {
    waiting_ = server_.waiting_.insert(server_.waiting_.end(), this);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->NotWaiting();
                       if (!ec) self->Answer();
                     });
  }

  // Closed to make room for a newer connection: its read ends.
  void Drop() {
    NotWaiting();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void NotWaiting() {
    if (waiting_ == server_.waiting_.end()) return;
    server_.waiting_.erase(waiting_);
    waiting_ = server_.waiting_.end();
  }

  void Answer() {
    if (!server_.ForUs(View(request_[http::field::host])))
      return Reply(http::status::misdirected_request, "not a name of this page\n");
    if (websocket::is_upgrade(request_)) {
      if (View(request_.target()) != kLineTarget)
        return Reply(http::status::not_found, "no such line\n");
      if (!server_.OurOrigin(View(request_[http::field::origin])))
        return Reply(http::status::forbidden, "only this page may be the caller\n");
      if (server_.attached_)
        return Reply(http::status::conflict, "another browser is the caller\n");
      return Upgrade();
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head)
      return Reply(http::status::method_not_allowed, "only GET\n");
    PageFile file;
    if (!PageFileFor(View(request_.target()), &file))
      return Reply(http::status::not_found, "not found\n");
    std::ifstream in(server_.root_ + "/" + file.path, std::ios::binary);
    if (!in)
      return Reply(http::status::not_found,
                   file.path + " is missing in " + server_.root_ + " (see docs/demo.md)\n");
    std::stringstream body;
    body << in.rdbuf();
    Reply(http::status::ok, body.str(), file.content_type);
  }

  // The WebSocket handshake, on this connection alone: a request Beast
  // refuses (426 for another version, 400 for a missing key) or a reset
  // ends only this connection; the caller's line is handed over once the
  // handshake has completed.
  void Upgrade() {
    stream_.expires_never();
    ws_ = std::make_unique<WebSocket>(std::move(stream_));
    ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_->binary(true);
    ws_->read_message_max(kMessageMax);
    ws_->async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->server_.Adopt(std::move(self->ws_));
    });
  }

  void Reply(http::status status, std::string body,
             const std::string& type = "text/plain; charset=utf-8") {
    response_.result(status);
    response_.version(request_.version());
    response_.set(http::field::content_type, type);
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(false);
    response_.body() = std::move(body);
    response_.prepare_payload();
    if (request_.method() == http::verb::head) response_.body().clear();
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  std::unique_ptr<WebSocket> ws_;  // the handshake under way
  std::list<Session*>::iterator waiting_ = server_.waiting_.end();
};

void WebCaller::Server::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;  // the caller is there, or the run ends
    if (ec) return AcceptFailed(ec);
    accept_pause_ = kAcceptPauseFirst;
    if (connections_ < max_connections_ || MakeRoom())
      std::make_shared<Session>(*this, std::move(socket))->Start();
    Accept();  // a socket not taken closes here
  });
}

// Out of descriptors (EMFILE, ENFILE), of memory, or a connection reset
// before it was taken: none of them ends the listening.  The oldest idle
// connection gives its descriptor back, and the next accept waits a little,
// so a full table is not tried in a busy loop.
void WebCaller::Server::AcceptFailed(const beast::error_code& ec) {
  if (ec == net::error::no_descriptors || ec.value() == ENFILE) MakeRoom();
  retry_.expires_after(accept_pause_);
  accept_pause_ = std::min(accept_pause_ * 2, kAcceptPauseLongest);
  retry_.async_wait([this](beast::error_code wait) {
    if (!wait && acceptor_.is_open()) Accept();
  });
}

// At most half the descriptor limit, and never those that are open already
// or that the program keeps free for its run with the caller.
std::size_t WebCaller::Server::ConnectionBudget() const {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
    return kMaxConnections;
  const auto limit = static_cast<int64_t>(files.rlim_cur);
  int64_t open_now = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++open_now;
    closedir(d);
    open_now -= 3;  // ".", ".." and the directory's own descriptor
  }
  const int64_t spare = std::min(limit / 2, limit - open_now - keep_free_);
  return static_cast<std::size_t>(std::clamp<int64_t>(spare, 1, kMaxConnections));
}

bool WebCaller::Server::MakeRoom() {
  if (waiting_.empty()) return false;
  waiting_.front()->Drop();
  return true;
}

WebCaller::WebCaller(Clock& clock, std::string root, int keep_free)
    : clock_(clock), server_(std::make_unique<Server>(std::move(root), keep_free)) {}

WebCaller::~WebCaller() { Finish(); }

bool WebCaller::Listen(const std::string& host, int port, int* bound, std::string* error) {
  return server_->Listen(host, port, bound, error);
}

bool WebCaller::WaitForBrowser(int timeout_ms, std::string* error) {
  constexpr int kStepMs = 1000;
  for (int waited = 0; !server_->started() && (timeout_ms < 0 || waited < timeout_ms);
       waited += kStepMs) {
    const int step = timeout_ms < 0 ? kStepMs : std::min(kStepMs, timeout_ms - waited);
    server_->Run(step, [this] { return server_->attached(); });
    if (server_->attached()) server_->Start();
  }
  if (!server_->started()) *error = kNoBrowser;
  return server_->started();
}

bool WebCaller::HungUp() { return server_->gone(); }

void WebCaller::Show(std::string_view bytes) {
  if (!server_->attached() || server_->gone()) return;
  screen_.Feed(bytes, &pending_);
  if (pending_.size() >= kFlushAt) {
    server_->Send(std::move(pending_));
    pending_.clear();
  }
}

void WebCaller::Keys(std::string* out, int timeout_ms) {
  const int64_t now = clock_.NowMs();
  if (timeout_ms <= 0 && now - last_poll_ms_ < kPollSpacingMs) return;
  last_poll_ms_ = now;
  if (!pending_.empty()) {
    server_->Send(std::move(pending_));
    pending_.clear();
  }
  std::string& received = server_->received();
  server_->Run(timeout_ms < 0 ? 0 : timeout_ms,
               [&] { return !received.empty() || server_->gone(); });
  keys_.Feed(received, out);
  received.clear();
}

void WebCaller::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!pending_.empty()) server_->Send(std::move(pending_));
  pending_.clear();
  server_->Close();
}

}  // namespace torniq::doordrv
