#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/OriginGate.h"

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The process's file-creation mask, read without changing it (umask(2)
// would change it for every thread for a moment).
mode_t CurrentUmask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// One part of a parsed address; false when libcurl has none.
bool UrlPart(CURLU* u, CURLUPart part, std::string& out, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return false;
  out = text ? text : "";
  curl_free(text);
  return true;
}

}  // namespace

std::string HttpRequestOrigin(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  // The flags libcurl's transfer parses CURLOPT_URL with.
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return "";
  std::string scheme, host, port, ignored;
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS})
    if (UrlPart(u.get(), part, ignored)) return "";
  if (!UrlPart(u.get(), CURLUPART_SCHEME, scheme) || !UrlPart(u.get(), CURLUPART_HOST, host) ||
      !UrlPart(u.get(), CURLUPART_PORT, port, CURLU_DEFAULT_PORT))
    return "";
  // Written by the origin check itself (case, default ports), so that the
  // two readings compare.
  const std::string origin = UrlOrigin(scheme + "://" + host + ":" + port);
  const bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
  return web && origin == UrlOrigin(url) ? origin : "";
}

std::string THttpResult::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

// As many redirects as libcurl's own following allowed before.
constexpr int kMaxRedirects = 20;

struct THttpClient::TTransfer {
  THttpClient* client;
  CURL* curl;
  const TSink* sink;
  THttpResult* result;
  int64_t total = -1;  // -1 until the first body byte asks for it
  bool sinkFailed = false;
  bool stalled = false;
  bool location = false;    // the current answer names a Location
  bool redirected = false;  // the current answer is a redirect: its body is not ours
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();

  // Before each request of the chain.
  void StartRequest() {
    total = -1;
    location = redirected = false;
    lastByte = std::chrono::steady_clock::now();
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    t->lastByte = std::chrono::steady_clock::now();
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      t->result->headers.clear();  // a new answer (after a 100)
      t->location = false;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = Trim(line.substr(0, colon));
      t->location = t->location || strcasecmp(name.c_str(), "Location") == 0;
      t->result->headers.emplace_back(std::move(name), Trim(line.substr(colon + 1)));
    } else if (Trim(line).empty()) {
      // The end of an answer's header: a 3xx with a Location is followed,
      // as libcurl would follow it.
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      t->redirected = t->location && status >= 300 && status < 400;
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    size_t n = size * count;
    if (t->client->cancel_) return 0;
    t->lastByte = std::chrono::steady_clock::now();
    if (t->redirected) return n;  // read to the end so the connection can serve the next request
    if (t->total < 0) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      t->total = length > 0 ? length : 0;
    }
    if (n > 0 && !(*t->sink)(data, n)) {
      t->sinkFailed = true;
      return 0;
    }
    t->result->received += int64_t(n);
    if (t->client->OnProgress) t->client->OnProgress(t->result->received, t->total);
    return n;
  }

  // libcurl calls this often, also while nothing arrives: the place to see
  // a cancel or a stall. (libcurl's own low-speed limit averages over
  // several seconds, so a short stall time-out would take far longer.)
  static int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<TTransfer*>(user);
    if (t->client->cancel_) return 1;
    int limit = t->client->stallTimeout_;
    if (limit > 0 && std::chrono::steady_clock::now() - t->lastByte >= std::chrono::seconds(limit)) {
      t->stalled = true;
      return 1;
    }
    return 0;
  }
};

THttpClient::THttpClient() { GlobalInit(); }

THttpClient::~THttpClient() = default;

void THttpClient::Cancel() {
  if (busy_) cancel_ = true;
}

THttpResult THttpClient::Get(const std::string& url, const TSink& sink) {
  THttpResult result;
  cancel_ = false;
  busy_ = true;
  CURL* curl = curl_easy_init();
  if (!curl) {
    busy_ = false;
    result.error = "the HTTP client could not be created";
    return result;
  }
  TTransfer t{this, curl, &sink, &result};

  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed below, one request at a time, so that each
  // request carries the headers made for its own address: libcurl's own
  // following would send the first address's headers to every later one,
  // whatever host it names.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Certificates and host names are checked (libcurl's defaults, stated so
  // that nobody turns them off unnoticed).
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Worker threads: no signals for name look-up time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Status 400 and above ends the request without handing the error page to the sink.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (connectTimeout_ > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectTimeout_));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

  // One request per address of the chain; a redirect's address comes
  // resolved against the address that answered it.
  std::string address = url;
  std::string failure;  // set when the chain itself fails
  CURLcode rc = CURLE_OK;
  for (int redirects = 0;; ++redirects) {
    curl_slist* headers = nullptr;
    if (RequestHeaders)
      for (const auto& [k, v] : RequestHeaders(address))
        headers = curl_slist_append(headers, (k + (v.empty() ? ";" : ": " + v)).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    t.StartRequest();
    rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK || !t.redirected) break;
    char* next = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
    if (!next) {
      failure = "the redirect names no usable address";
    } else if (redirects == kMaxRedirects) {
      failure = "more than " + std::to_string(kMaxRedirects) + " redirects";
    } else if (cancel_) {
      rc = CURLE_ABORTED_BY_CALLBACK;
    } else {
      address = next;
      continue;
    }
    break;
  }

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.status = int(status);
  if (rc == CURLE_OK && failure.empty()) {
    result.outcome = THttpResult::Outcome::Ok;
  } else if (cancel_ && (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_WRITE_ERROR)) {
    result.outcome = THttpResult::Outcome::Cancelled;
    result.error = "the request was cancelled";
  } else if (!failure.empty()) {
    result.outcome = THttpResult::Outcome::Transport;
    result.error = failure;
  } else if (t.stalled) {
    result.outcome = THttpResult::Outcome::Transport;
    result.error = "no data for " + std::to_string(stallTimeout_) + " seconds";
  } else if (t.sinkFailed) {
    result.outcome = THttpResult::Outcome::SinkError;
    result.error = "the body could not be stored";
  } else if (rc == CURLE_HTTP_RETURNED_ERROR) {
    result.outcome = THttpResult::Outcome::HttpError;
    result.error = "HTTP status " + std::to_string(status);
  } else {
    result.outcome = THttpResult::Outcome::Transport;
    result.error = errorText[0] ? errorText : curl_easy_strerror(rc);
  }
  curl_easy_cleanup(curl);
  busy_ = false;
  return result;
}

THttpResult THttpClient::GetToFile(const std::string& url, const std::string& path) {
  // A temporary file next to the target, renamed over it once complete.
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    THttpResult result;
    result.outcome = THttpResult::Outcome::SinkError;
    result.error = "cannot create a file next to " + path;
    return result;
  }
  fchmod(fd, 0666 & ~CurrentUmask());  // mkostemp makes it 0600
  THttpResult result = Get(url, [fd](const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= size_t(n);
    }
    return true;
  });
  bool closed = close(fd) == 0;
  if (result.Ok() && (!closed || std::rename(temp.c_str(), path.c_str()) != 0)) {
    result.outcome = THttpResult::Outcome::SinkError;
    result.error = "cannot write " + path;
  }
  if (!result.Ok()) unlink(temp.c_str());
  return result;
}
