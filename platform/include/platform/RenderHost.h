// What the web extension's host (the shell's render role) provides. The
// platform's web-extension glue calls these, on the web process's main
// thread; the shell defines them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "deskbase/JsClass.h"

struct TRenderStartInfo {
  std::string programFolder;  // ends with "/"
  std::string signingToken;   // empty: no signing
  // Origins ("scheme://host[:port]") whose requests are signed and whose
  // frames the render side trusts; further origins it trusts, unsigned.
  std::vector<std::string> signingOrigins;
  std::vector<std::string> trustedOrigins;
};

// The render role's unit start, once per web process before any page runs.
// Returns the script objects to register in every frame, in order.
std::vector<TJsClass> RenderProcessStart(const TRenderStartInfo& info);

// The unit start raised `error`: written to the render log where a log
// service is there to write it. The web process ends right after.
void RenderProcessStartFailed(const std::string& error);
// The web process ends in order (after its main loop): the unit end frees
// the module objects while their libraries stay loaded, since script
// engine callbacks may still point into them. No script call follows.
void RenderProcessEnd();

// The browser process changed the signing token.
void RenderSigningTokenChanged(const std::string& token);
// The browser process trusts further origins (each list whole, as in
// TRenderStartInfo).
void RenderTrustChanged(const std::vector<std::string>& signingOrigins,
                        const std::vector<std::string>& trustedOrigins);

using THeaderList = std::vector<std::pair<std::string, std::string>>;
// Headers to append to an HTTP request leaving this web process. isPage: the
// request loads a frame's document (main frame or iframe). A name the
// request already carries keeps its value: the glue sends "its value, ours"
// as one field, since WebKit holds one entry per name.
void RenderRequestHeaders(const std::string& url, bool isPage, THeaderList& headers);
