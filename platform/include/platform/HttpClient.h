// The layer's HTTP client: GET requests on libcurl for download workers.
// One object serves one request at a time on whichever thread calls Get;
// Cancel alone may be called from any other thread meanwhile. Redirects are
// followed (at most 20, each a GET of the new address, with headers asked
// for that address) and TLS certificates are verified against the system's
// store.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpResult {
  enum class Outcome {
    Ok,         // a 2xx/3xx final answer, its whole body delivered
    HttpError,  // the server answered with a status of 400 or more
    Transport,  // no complete answer: connection, TLS, time-out, cut body
    Cancelled,
    SinkError,  // the sink refused the body (or the file could not be written)
  };
  Outcome outcome = Outcome::Transport;
  int status = 0;  // the final answer's status, 0 when none came
  std::string error;  // empty for Ok
  // The final answer's header fields, in order (redirect answers are not kept).
  THttpHeaders headers;
  int64_t received = 0;  // body bytes delivered to the sink

  bool Ok() const { return outcome == Outcome::Ok; }
  // The first value of a header field, names compared ignoring case.
  std::string Header(const std::string& name) const;
};

// The origin ("scheme://host[:port]", written as UrlOrigin writes one) that
// a Get of `url` sends its request to, read by libcurl's own parser the way
// its transfer reads it. "" when that cannot be told for sure: libcurl
// cannot read the address or reads no http(s) address, the address carries
// user information (user, password or options), or libcurl reads another
// origin than UrlOrigin does. Whatever is meant for one server only (a
// signature) is decided on this. Any thread.
std::string HttpRequestOrigin(const std::string& url);

class THttpClient {
 public:
  // Receives the body piece by piece; false stops the request (SinkError).
  using TSink = std::function<bool(const char* data, size_t size)>;
  // Bytes received so far and the announced length (0 when none was announced).
  using TProgress = std::function<void(int64_t received, int64_t total)>;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // The request headers for one address: asked on the requesting thread
  // before the first request of a Get and again before each redirect it
  // follows, with that request's own address. Nothing of one request's
  // headers goes to the next, so what was made for one address or server
  // (a signature, a credential) reaches no other. Empty: no extra headers.
  using THeadersFor = std::function<THttpHeaders(const std::string& url)>;
  THeadersFor RequestHeaders;
  // Seconds allowed to connect; 0 keeps libcurl's default.
  void SetConnectTimeout(int seconds) { connectTimeout_ = seconds; }
  // A request fails when no byte arrives for this many seconds (0: never).
  void SetStallTimeout(int seconds) { stallTimeout_ = seconds; }
  // Called on the requesting thread after every piece of the body.
  TProgress OnProgress;

  THttpResult Get(const std::string& url, const TSink& sink);
  // The body replaces `path` only when the whole of it arrived; on failure
  // an existing file stays as it was.
  THttpResult GetToFile(const std::string& url, const std::string& path);
  // Ends the running request (Cancelled) as soon as libcurl lets it; a
  // Cancel with no request running affects nothing later.
  void Cancel();

 private:
  struct TTransfer;
  int connectTimeout_ = 0;
  int stallTimeout_ = 0;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
};
