/* The smallest useful web extension: one script function in every frame.
 * bench.f(text) returns its text; a text beginning with "!" is also sent to
 * the view as a user message stamped with the monotonic clock at the call.
 * It stands for what this engine costs before any system code runs. */
#include <webkit2/webkit-web-extension.h>

static WebKitWebExtension* extension;

static char* call(GPtrArray* args, gpointer data) {
  gint64 stamp = g_get_monotonic_time();
  char* text = args->len > 0 ? jsc_value_to_string(g_ptr_array_index(args, 0)) : g_strdup("");
  if (text[0] == '!') {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(data));
    if (page)
      webkit_web_page_send_message_to_view(
          page, webkit_user_message_new("m", g_variant_new("(xs)", stamp, text)), NULL, NULL, NULL);
  }
  return text;
}

static void cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer unused) {
  (void)unused;
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* obj = jsc_value_new_object(ctx, NULL, NULL);
  JSCValue* fn = jsc_value_new_function_variadic(ctx, "f", G_CALLBACK(call),
                                                 GSIZE_TO_POINTER(webkit_web_page_get_id(page)), NULL,
                                                 G_TYPE_STRING);
  jsc_value_object_set_property(obj, "f", fn);
  jsc_context_set_value(ctx, "bench", obj);
  g_object_unref(fn);
  g_object_unref(obj);
  g_object_unref(ctx);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* ext) {
  extension = ext;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(cleared), NULL);
}
