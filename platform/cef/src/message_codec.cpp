/*
 * Turns a process message into a GVariant of type "(ayv)" and back: the name as UTF-8 bytes, then
 * a variant holding an "av" whose every element boxes a "(yv)" of a Tag byte and that value's own
 * payload. EncodeValue, EncodeList and EncodeDictionary call each other down nested lists and
 * dictionaries, building floating variants that the enclosing g_variant_new or builder takes over.
 * Decoding walks the same shapes back through DecodeValue, DecodeList and DecodeDictionary, each
 * releasing the references GLib hands it. Only DecodeMessage refuses input; below it, a part of
 * the wrong shape is passed over and its value stays as CefValue::Create made it.
 */
#include "src/message_codec.h"

#include <vector>

namespace cefimpl {
namespace {

// The whole message: a byte array for the name, then a variant that DecodeMessage expects to hold
// the "av" of arguments.
constexpr char kMessageType[] = "(ayv)";

using namespace message_tag;

// Declared ahead because EncodeValue and these two call each other for nested values.
GVariant* EncodeList(CefRefPtr<CefListValue> list);
GVariant* EncodeDictionary(CefRefPtr<CefDictionaryValue> dict);

// Puts the payload as the "v" of a "(yv)" behind the tag byte; the new tuple takes over a floating
// payload.
GVariant* Tagged(Tag tag, GVariant* payload) {
    return g_variant_new("(yv)", static_cast<guchar>(tag), payload);
}

// Text travels as its UTF-8 bytes with their count, so a U+0000 inside it
// arrives like any other character.
GVariant* TextBytes(const CefString& text) {
    const std::string utf8 = text.ToString();
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, utf8.data(), utf8.size(), 1);
}

// Reads the "ay" back by its element count rather than up to a zero byte, so an embedded U+0000
// survives; the bytes are taken as UTF-8 when the CefString is made.
CefString TextOf(GVariant* bytes) {
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    return CefString(std::string(static_cast<const char*>(data), size));
}

GVariant* EncodeValue(CefRefPtr<CefValue> value) {
    switch (value ? value->GetType() : VTYPE_NULL) {
        case VTYPE_BOOL:
            return Tagged(kBool, g_variant_new_boolean(value->GetBool()));
        case VTYPE_INT:
            return Tagged(kInt, g_variant_new_int32(value->GetInt()));
        case VTYPE_DOUBLE:
            return Tagged(kDouble, g_variant_new_double(value->GetDouble()));
        case VTYPE_STRING:
            return Tagged(kString, TextBytes(value->GetString()));
        case VTYPE_BINARY: {
            CefRefPtr<CefBinaryValue> binary = value->GetBinary();
            std::vector<guchar> bytes(binary->GetSize());
            binary->GetData(bytes.data(), bytes.size(), 0);
            return Tagged(kBinary, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                                             bytes.size(), 1));
        }
        case VTYPE_DICTIONARY:
            return Tagged(kDictionary, EncodeDictionary(value->GetDictionary()));
        case VTYPE_LIST:
            return Tagged(kList, EncodeList(value->GetList()));
        default:
            // A null value, or a type not listed here, travels as kNull with an empty tuple "()"
            // as payload; DecodeValue has no case for kNull, so the receiver gets the value as
            // CefValue::Create made it.
            return Tagged(kNull, g_variant_new_tuple(nullptr, 0));
    }
}

// Each argument becomes a variant holding its "(yv)", in index order, which DecodeList turns back
// into the same indices.
GVariant* EncodeList(CefRefPtr<CefListValue> list) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
    for (size_t i = 0; i < list->GetSize(); ++i)
        g_variant_builder_add(&builder, "v", EncodeValue(list->GetValue(i)));
    return g_variant_builder_end(&builder);
}

GVariant* EncodeDictionary(CefRefPtr<CefDictionaryValue> dict) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ayv)"));
    CefDictionaryValue::KeyList keys;
    dict->GetKeys(keys);
    for (auto& key : keys)
        g_variant_builder_add(&builder, "(@ayv)", TextBytes(key), EncodeValue(dict->GetValue(key)));
    return g_variant_builder_end(&builder);
}

CefRefPtr<CefListValue> DecodeList(GVariant* list);
CefRefPtr<CefDictionaryValue> DecodeDictionary(GVariant* dict);

// `tagged` is a "(yv)".
CefRefPtr<CefValue> DecodeValue(GVariant* tagged) {
    CefRefPtr<CefValue> value = CefValue::Create();
    // Anything not shaped "(yv)" decodes to the fresh value as created, so one malformed argument
    // does not reject the whole message.
    if (!g_variant_is_of_type(tagged, G_VARIANT_TYPE("(yv)"))) return value;
    guchar tag = 0;
    GVariant* payload = nullptr;
    g_variant_get(tagged, "(yv)", &tag, &payload);
    // Each case sets the value only when the payload has the type its tag calls for; on a mismatch
    // or an unknown tag the value stays as created.
    switch (tag) {
        case kBool:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE_BOOLEAN))
                value->SetBool(g_variant_get_boolean(payload));
            break;
        case kInt:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE_INT32))
                value->SetInt(g_variant_get_int32(payload));
            break;
        case kDouble:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE_DOUBLE))
                value->SetDouble(g_variant_get_double(payload));
            break;
        case kString:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE_BYTESTRING))
                value->SetString(TextOf(payload));
            break;
        case kBinary:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE_BYTESTRING)) {
                gsize size = 0;
                const void* data = g_variant_get_fixed_array(payload, &size, 1);
                value->SetBinary(CefBinaryValue::Create(data, size));
            }
            break;
        case kDictionary:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE("a(ayv)")))
                value->SetDictionary(DecodeDictionary(payload));
            break;
        case kList:
            if (g_variant_is_of_type(payload, G_VARIANT_TYPE("av")))
                value->SetList(DecodeList(payload));
            break;
        default:
            break;
    }
    // Releases the new reference g_variant_get gave for the "v" payload, also when the tag was
    // unknown or the payload's type did not match.
    g_variant_unref(payload);
    return value;
}

CefRefPtr<CefListValue> DecodeList(GVariant* list) {
    CefRefPtr<CefListValue> out = CefListValue::Create();
    const gsize n = g_variant_n_children(list);
    for (gsize i = 0; i < n; ++i) {
        // Both the boxed "v" child and the "(yv)" inside it are new references, hence the two
        // unrefs once the value is decoded.
        GVariant* boxed = g_variant_get_child_value(list, i);
        GVariant* tagged = g_variant_get_variant(boxed);
        out->SetValue(i, DecodeValue(tagged));
        g_variant_unref(tagged);
        g_variant_unref(boxed);
    }
    return out;
}

CefRefPtr<CefDictionaryValue> DecodeDictionary(GVariant* dict) {
    CefRefPtr<CefDictionaryValue> out = CefDictionaryValue::Create();
    GVariantIter iter;
    g_variant_iter_init(&iter, dict);
    GVariant* key = nullptr;
    GVariant* tagged = nullptr;
    // Each round hands out new references for the key bytes and the tagged value; both are
    // released before the next round.
    while (g_variant_iter_next(&iter, "(@ayv)", &key, &tagged)) {
        out->SetValue(TextOf(key), DecodeValue(tagged));
        g_variant_unref(key);
        g_variant_unref(tagged);
    }
    return out;
}

}  // namespace

GVariant* EncodeMessage(CefRefPtr<CefProcessMessage> message) {
    return g_variant_new("(@ayv)", TextBytes(message->GetName()),
                         EncodeList(message->GetArgumentList()));
}

CefRefPtr<CefProcessMessage> DecodeMessage(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kMessageType)))
        return nullptr;
    GVariant* name = nullptr;
    GVariant* args = nullptr;
    g_variant_get(parameters, "(@ayv)", &name, &args);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(TextOf(name));
    g_variant_unref(name);
    // An argument part that is not an "av" leaves the message with no arguments instead of failing
    // it; decoded values are copied one by one into the list the message already owns.
    if (g_variant_is_of_type(args, G_VARIANT_TYPE("av"))) {
        CefRefPtr<CefListValue> decoded = DecodeList(args);
        CefRefPtr<CefListValue> target = message->GetArgumentList();
        for (size_t i = 0; i < decoded->GetSize(); ++i) target->SetValue(i, decoded->GetValue(i));
    }
    g_variant_unref(args);
    return message;
}

}  // namespace cefimpl
