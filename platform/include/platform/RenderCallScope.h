// Where RenderSendPageMessage sends while a script-object call runs. The
// web-extension glue opens a scope around every call, bound to the calling
// frame; a test opens one around a direct call to capture what a script
// object sends. Engine-neutral.
#pragma once

#include <string>

#include "tessel/Exception.h"

// The frame a script-object call came from.
struct TRenderCaller {
  std::string frameUri;  // the address of its document
  // Its security origin as the engine serialises it ("scheme://host[:port]";
  // "null" for an opaque one); "" when nothing tells it.
  std::string origin;
};

class IPageMessageSink {
 public:
  virtual ~IPageMessageSink() = default;
  // Queues or sends one page message; false when it cannot leave.
  virtual bool SendPageMessage(const std::string& name, const TValueList& values) = 0;
  // The calling frame; empty when it is gone (or has moved on to a
  // document of another origin).
  virtual TRenderCaller Caller() { return {}; }
};

// Makes `sink` the target of RenderSendPageMessage on this thread while the
// scope lives. Scopes nest (a page's toString can call a script object
// again); the inner one wins until it ends.
class TRenderCallScope {
 public:
  explicit TRenderCallScope(IPageMessageSink* sink);
  ~TRenderCallScope();
  TRenderCallScope(const TRenderCallScope&) = delete;
  TRenderCallScope& operator=(const TRenderCallScope&) = delete;

 private:
  IPageMessageSink* previous_;
};

// Names that begin with this prefix belong to the layer (frame load events,
// token updates) and are never page messages.
inline constexpr const char* kLayerMessagePrefix = "corvane:";
bool IsLayerMessageName(const std::string& name);
