/*
 * Packs a frame's address, origin and a list of values into a GVariant of type (ssav), and unpacks
 * it again. Each value is boxed as a variant, so mixed kinds share one array. Decoding accepts
 * only the kinds that encoding produces: int32, boolean, string and the unit tuple, which stands
 * for any other kind.
 */
#include "../PageWire.h"

GVariant* PageWireEncode(const std::string& frameUri, const std::string& frameOrigin, const TValueList& values) {
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("av"));
  for (const TValue& v : values) {
    GVariant* item;
    switch (v.kind()) {
      case TValue::Kind::Int: item = g_variant_new_int32(v.AsInt()); break;
      case TValue::Kind::Bool: item = g_variant_new_boolean(v.AsBool()); break;
      case TValue::Kind::Int64:
        item = g_variant_new_int32(static_cast<int32_t>(static_cast<uint32_t>(v.AsInt64())));
        break;
      case TValue::Kind::Text: {
        // GVariant strings are UTF-8 without NUL; anything else is repaired
        // rather than refused, so the position keeps its place.
        gchar* valid = g_utf8_make_valid(v.AsText().data(), static_cast<gssize>(v.AsText().size()));
        // take_string hands the string from g_utf8_make_valid to the variant, which frees it.
        item = g_variant_new_take_string(valid);
        break;
      }
      // The empty tuple is the unit value, which decoding turns back into TValue::Other.
      default: item = g_variant_new_tuple(nullptr, 0); break;
    }
    g_variant_builder_add(&items, "v", item);
  }
  return g_variant_new("(ss@av)", frameUri.c_str(), frameOrigin.c_str(), g_variant_builder_end(&items));
}

bool PageWireDecode(GVariant* params, std::string& frameUri, std::string& frameOrigin, TValueList& values) {
  // Any other shape, such as a missing origin string, is refused before any child is read.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssav)"))) return false;
  GVariant* uri = g_variant_get_child_value(params, 0);
  GVariant* origin = g_variant_get_child_value(params, 1);
  GVariant* items = g_variant_get_child_value(params, 2);
  TValueList out;
  bool ok = true;
  const gsize n = g_variant_n_children(items);
  out.reserve(n);
  // A single value of an unknown type ends the loop and fails the whole decode.
  for (gsize i = 0; i < n && ok; ++i) {
    GVariant* boxed = g_variant_get_child_value(items, i);
    GVariant* item = g_variant_get_variant(boxed);
    if (g_variant_is_of_type(item, G_VARIANT_TYPE_INT32))
      out.emplace_back(static_cast<int32_t>(g_variant_get_int32(item)));
    else if (g_variant_is_of_type(item, G_VARIANT_TYPE_BOOLEAN))
      out.emplace_back(static_cast<bool>(g_variant_get_boolean(item)));
    else if (g_variant_is_of_type(item, G_VARIANT_TYPE_STRING))
      out.emplace_back(std::string(g_variant_get_string(item, nullptr)));
    else if (g_variant_is_of_type(item, G_VARIANT_TYPE_UNIT))
      out.push_back(TValue::Other());
    else
      ok = false;
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  // The outputs are written only on success, so a refused message leaves the caller's values
  // untouched.
  if (ok) {
    frameUri = g_variant_get_string(uri, nullptr);
    frameOrigin = g_variant_get_string(origin, nullptr);
    values = std::move(out);
  }
  g_variant_unref(items);
  g_variant_unref(origin);
  g_variant_unref(uri);
  return ok;
}
