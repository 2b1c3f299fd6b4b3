// The web process's side of request signing: the platform's glue asks for
// the headers of every request that leaves the process.
#include "platform/RenderHost.h"
#include "shell/RequestSigning.h"

void RenderSigningTokenChanged(const std::string& token) { SetSigningToken(token); }

void RenderRequestHeaders(const std::string& url, bool /*isPage*/, THeaderList& headers) {
  // Every resource request to a signing origin is signed, documents and
  // sub-resources alike; other hosts never see the key.
  const std::string token = SigningToken();
  if (token.empty() || !SignsRequestsTo(url)) return;
  for (auto& h : SigningHeaders(url, token, SigningTimeStamp())) headers.push_back(std::move(h));
}
