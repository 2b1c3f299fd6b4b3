// The layer's HTTP client against the test server on 127.0.0.1: whole bodies
// of several sizes, announced and unannounced lengths, error statuses, a
// body cut short, a silent server, a cancel from another thread, request
// headers, redirects, files, and a certificate nobody vouches for.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "TestFixtures.h"
#include "platform/HttpClient.h"

namespace fs = std::filesystem;
using Outcome = THttpResult::Outcome;

namespace {

// What the server's /bytes/, /chunked/, /cut/ and /stall/ answers are made of.
std::string PatternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i % 251 * 7 + 3) % 251);
  return s;
}

struct TTempDir {
  fs::path path;
  TTempDir() {
    std::string t = (fs::temp_directory_path() / "corvane-http-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~TTempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class HttpClient : public ::testing::Test {
 protected:
  TTempDir root;
  fixture::TTestServer server{root.path.string()};

  // Runs a GET that collects the body and every progress report.
  THttpResult Fetch(THttpClient& client, const std::string& path, std::string* body = nullptr,
                    std::vector<std::pair<int64_t, int64_t>>* progress = nullptr) {
    std::string sink;
    client.OnProgress = [progress](int64_t received, int64_t total) {
      if (progress) progress->emplace_back(received, total);
    };
    auto result = client.Get(server.Url(path), [&sink](const char* data, size_t size) {
      sink.append(data, size);
      return true;
    });
    if (body) *body = sink;
    return result;
  }
};

TEST_F(HttpClient, DeliversExactBodiesWithProgressEndingAtTheTotal) {
  struct Case {
    const char* route;
    size_t size;
    bool announced;
  };
  const Case cases[] = {
      {"/bytes/", 0, true},          {"/bytes/", 1, true},         {"/bytes/", 251, true},
      {"/bytes/", 70000, true},      {"/bytes/", 3 << 20, true},   {"/chunked/", 0, false},
      {"/chunked/", 25000, false},   {"/chunked/", 1 << 20, false},
  };
  THttpClient client;  // one client for every request, as a worker keeps it
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + std::to_string(c.size));
    std::string body;
    std::vector<std::pair<int64_t, int64_t>> progress;
    auto result = Fetch(client, c.route + std::to_string(c.size), &body, &progress);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.received, int64_t(c.size));
    EXPECT_TRUE(body == PatternBytes(c.size)) << "body of " << body.size() << " bytes differs";
    EXPECT_EQ(result.Header("content-length"), c.announced ? std::to_string(c.size) : "");
    if (c.size == 0) continue;
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    for (const auto& p : progress) EXPECT_EQ(p.second, c.announced ? int64_t(c.size) : 0);
    EXPECT_EQ(progress.back().first, int64_t(c.size));
  }
}

TEST_F(HttpClient, FailuresAreTypedAndCarryTheirStatusAndText) {
  struct Case {
    std::string path;
    Outcome outcome;
    int status;
  };
  const Case cases[] = {
      {"/status/404", Outcome::HttpError, 404},
      {"/no-such-file.pdf", Outcome::HttpError, 404},
      {"/status/500", Outcome::HttpError, 500},
      {"/cut/200000", Outcome::Transport, 200},  // half the body, then the connection ends
  };
  THttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    auto result = Fetch(client, c.path, &body);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.error.empty());
    if (c.outcome == Outcome::HttpError) {
      EXPECT_EQ(body, "") << "an error page reached the sink";
    }
  }
  // Nobody listens: a transport failure without a status.
  auto refused = client.Get("http://127.0.0.1:" + std::to_string(fixture::UnusedPort()) + "/x",
                            [](const char*, size_t) { return true; });
  EXPECT_EQ(refused.outcome, Outcome::Transport);
  EXPECT_EQ(refused.status, 0);
  EXPECT_FALSE(refused.error.empty());
  // The client still works after its failures.
  EXPECT_TRUE(Fetch(client, "/bytes/10").Ok());
}

TEST_F(HttpClient, ASilentServerFailsAfterTheStallTimeOut) {
  THttpClient client;
  client.SetStallTimeout(1);
  std::string body;
  auto result = Fetch(client, "/stall/100000", &body);
  EXPECT_EQ(result.outcome, Outcome::Transport);
  EXPECT_EQ(body, PatternBytes(16));  // what came before the silence
  EXPECT_FALSE(result.error.empty());
}

TEST_F(HttpClient, ACancelFromAnotherThreadEndsTheRequest) {
  THttpClient client;  // no stall time-out: only the cancel can end it
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return started; });
    client.Cancel();
  });
  auto result = client.Get(server.Url("/stall/100000"), [&](const char*, size_t) {
    std::lock_guard<std::mutex> lock(m);
    started = true;
    cv.notify_all();
    return true;
  });
  canceller.join();
  EXPECT_EQ(result.outcome, Outcome::Cancelled);
  // A cancel of the past does not touch the next request.
  client.Cancel();
  EXPECT_TRUE(Fetch(client, "/bytes/100").Ok());
}

// Each request of a redirect chain gets the headers asked for its own
// address, and nothing of the request before it (here across to the other
// origin).
TEST_F(HttpClient, EachRequestOfARedirectChainCarriesTheHeadersAskedForItsOwnAddress) {
  THttpClient client;
  std::vector<std::string> asked;
  client.RequestHeaders = [&](const std::string& url) {
    asked.push_back(url);
    return THttpHeaders{{"hop", url}};
  };
  std::string body;
  std::vector<std::pair<int64_t, int64_t>> progress;
  auto result = Fetch(client, "/redirect/cross-redirect/bytes/1000?chain", &body, &progress);
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_EQ(body, PatternBytes(1000));
  EXPECT_EQ(result.Header("Content-Length"), "1000");  // the final answer's, not the redirect's
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(int64_t(1000), int64_t(1000)));
  const std::vector<std::string> hops = {server.Url("/redirect/cross-redirect/bytes/1000?chain"),
                                         server.Url("/cross-redirect/bytes/1000?chain"),
                                         server.SecondUrl("/bytes/1000?chain")};
  EXPECT_EQ(asked, hops);
  for (const auto& hop : hops) {
    auto requests = server.RequestsFor(hop.substr(hop.find('/', 8)));
    ASSERT_EQ(requests.size(), 1u) << hop;
    EXPECT_EQ(fixture::HeaderValues(requests[0], "hop"), std::vector<std::string>{hop});
  }
  client.RequestHeaders = nullptr;
  ASSERT_TRUE(Fetch(client, "/bytes/5").Ok());
  EXPECT_TRUE(fixture::HeaderValues(server.RequestsFor("/bytes/5")[0], "hop").empty());
}

// Redirects of every status, with absolute, root, relative and
// scheme-relative addresses, are followed as GETs up to twenty in a row; the
// redirect answers' own bodies never reach the sink; a chain too long or an
// address of another scheme fails.
TEST_F(HttpClient, FollowsRedirectsOfEveryKindUpToTwentyInARow) {
  auto chain = [](int redirects, const std::string& rest) {
    std::string path;
    for (int i = 0; i < redirects; ++i) path += "/redirect";
    return path + rest;
  };
  const std::string first = "127.0.0.1:" + std::to_string(server.Port());
  const std::string second = "127.0.0.1:" + std::to_string(server.SecondPort());
  struct Case {
    std::string path;
    Outcome outcome;
    int status;
    size_t size;  // of an Ok body
  };
  const Case cases[] = {
      {"/moved/301?http://" + first + "/bytes/301", Outcome::Ok, 200, 301},
      {"/moved/302?../bytes/302", Outcome::Ok, 200, 302},
      {"/moved/303?//" + second + "/bytes/303", Outcome::Ok, 200, 303},
      {"/moved/307?/chunked/307", Outcome::Ok, 200, 307},
      {"/moved/308?/moved/302?/bytes/308", Outcome::Ok, 200, 308},
      {chain(20, "/bytes/20"), Outcome::Ok, 200, 20},
      {chain(21, "/bytes/21"), Outcome::Transport, 302, 0},
      {"/moved/302?file:///etc/hostname", Outcome::Transport, 0, 0},
      {"/moved/302?/status/404", Outcome::HttpError, 404, 0},
  };
  THttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string body;
    auto result = Fetch(client, c.path, &body);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(body == PatternBytes(c.size)) << body;
    EXPECT_EQ(result.received, int64_t(c.size));
    if (c.outcome != Outcome::Ok) {
      EXPECT_FALSE(result.error.empty());
    }
  }
  EXPECT_TRUE(server.RequestsFor("/bytes/21").empty());
}

TEST_F(HttpClient, AFileIsReplacedOnlyByAWholeBody) {
  TTempDir dir;
  auto target = (dir.path / "a.pdf").string();
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::ofstream(target) << "old content";
  THttpClient client;
  for (const char* failing : {"/status/404", "/cut/100000"}) {
    auto result = client.GetToFile(server.Url(failing), target);
    EXPECT_FALSE(result.Ok()) << failing;
    EXPECT_EQ(read(target), "old content") << failing;
  }
  auto result = client.GetToFile(server.Url("/bytes/300000"), target);
  ASSERT_TRUE(result.Ok()) << result.error;
  EXPECT_TRUE(read(target) == PatternBytes(300000));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  EXPECT_EQ(client.GetToFile(server.Url("/bytes/1"), (dir.path / "missing" / "x").string()).outcome,
            Outcome::SinkError);
}

// Where a request goes, as libcurl reads the address: one origin only when
// libcurl and the origin reading agree and no user information could hide
// the host; "" for everything else.
TEST(HttpRequestOrigin, IsTheOriginLibcurlConnectsToWhenBothReadingsAgree) {
  const std::string a = "127.0.0.1:1111", b = "127.0.0.1:2222";
  const struct {
    std::string url, origin;
  } cases[] = {
      {"http://" + a + "/x?q=1", "http://" + a},
      {"http://" + a + "\\@" + b + "/steal", ""},      // "\" ends our authority, libcurl reads user info
      {"http://" + b + "/@" + a + "/steal", "http://" + b},  // "%2F@" after form decoding: a path
      {"http://" + b + "%2F@" + a + "/steal", ""},       // undecoded: user "B%2F"
      {"http://user@" + a + "/x", ""},
      {"http://:pw@" + a + "/x", ""},
      {"http://@" + a + "/x", ""},
      {"http://" + a + "#@" + b + "/", "http://" + a},
      {"http://" + a + "?@" + b + "/", "http://" + a},
      {"http://127.0.0.1:0080/x", "http://127.0.0.1"},
      {"HTTPS://Example.COM:0443", "https://example.com"},
      {"HTTP://LocalHost:80/x", "http://localhost"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://[fe80::1%25eth0]/", ""},  // the zone is no part of libcurl's host
      {"http://%41/", ""},               // libcurl decodes the host
      {"http://0x7f.1/", ""},            // libcurl reads 127.0.0.1
      {"http://a b/", ""},
      {" http://" + a + "/", ""},
      {"http://127.0.0.1:65536/", ""},
      {"http:/" + a + "/x", ""},
      {a + "/x", ""},  // libcurl guesses http
      {"ftp://" + a + "/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpRequestOrigin(c.url), c.origin) << c.url;
}

// A TLS server with a certificate that it signed itself.
TEST(HttpClientTls, ASelfSignedCertificateIsRefused) {
  TTempDir dir;
  auto key = (dir.path / "key.pem").string(), cert = (dir.path / "cert.pem").string();
  std::string made = fixture::CommandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                            "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                                            " 2>/dev/null && echo made");
  ASSERT_NE(made.find("made"), std::string::npos) << "the openssl tool could not make a certificate";
  int port = fixture::UnusedPort();
  pid_t pid = fork();
  if (pid == 0) {
    std::string accept = "127.0.0.1:" + std::to_string(port);
    execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
           "-key", key.c_str(), (char*)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Bounded wait until it listens, so a refusal below is the certificate's.
  const bool listening = fixture::WaitFor([&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
  }, 10000);
  THttpClient client;
  std::string body;
  auto result = client.Get("https://127.0.0.1:" + std::to_string(port) + "/", [&](const char* d, size_t n) {
    body.append(d, n);
    return true;
  });
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(listening);
  EXPECT_EQ(result.outcome, Outcome::Transport);
  EXPECT_NE(result.error.find("certificate"), std::string::npos) << result.error;
  EXPECT_EQ(body, "");
}

}  // namespace
