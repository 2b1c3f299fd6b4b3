/*
 * Sets which sink the current thread's page messages go to; scopes nest, each restoring the sink
 * it replaced.
 */
#include "platform/RenderBridge.h"

#include "platform/RenderCallScope.h"

namespace {
thread_local IPageMessageSink* currentSink = nullptr;
}

TRenderCallScope::TRenderCallScope(IPageMessageSink* sink) : previous_(currentSink) {
  currentSink = sink;
}

TRenderCallScope::~TRenderCallScope() { currentSink = previous_; }

bool IsLayerMessageName(const std::string& name) {
  // Starting the search at position 0 makes rfind match only at the start, so this is a prefix
  // test.
  return name.rfind(kLayerMessagePrefix, 0) == 0;
}

bool RenderSendPageMessage(const std::string& name, const TValueList& values) {
  // A script object must not be able to forge the layer's own events.
  if (!currentSink || IsLayerMessageName(name)) return false;
  return currentSink->SendPageMessage(name, values);
}

TRenderCaller RenderCaller() { return currentSink ? currentSink->Caller() : TRenderCaller{}; }
