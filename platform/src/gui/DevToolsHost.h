// Hosting a browser's web inspector inside a window of the layer in place
// of the engine's own inspector window and of its docking into the page
// view. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

class TWindow;

namespace gui {
// Where the inspector goes whenever the engine opens or docks it: filling
// `host`'s client area above what that already holds; without a host, the
// engine's own window or the page view. The host is remembered by handle,
// so a host destroyed in between is simply not found.
void SetInspectorHost(WebKitWebInspector* inspector, TWindow* host);
// Takes the inspector's view out of the host that holds it, if any; the
// view then stands alone, as in a window of its own.
void TakeInspectorOut(WebKitWebInspector* inspector);
bool InspectorHostedIn(WebKitWebInspector* inspector, TWindow* host);
}  // namespace gui
